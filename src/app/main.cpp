#include "app/app.h"
#include "app/localization.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    int code = 0;
    try {
        mk::setup_localization(application);
        mk::App app;
        if (!app.current_user) return 0;
        app.init_ui();
        app.show();
        code = application.exec();
    } catch (const std::exception& e) {
        fprintf(stderr, "metrykant: %s\n", e.what());
        return 1;
    }
    return code;
}
