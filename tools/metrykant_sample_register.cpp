// Writes a sample register with realistic Polish entries:
//   metrykant-sample-register <file.db> [count] [seed]
#include "sample_register.h"

#include "core/store/database.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: metrykant-sample-register <file.db> [count] [seed]\n");
        return 2;
    }
    // toInt gives 0 for text that is not a number, and the generator then adds no entries.
    const int count = args.size() > 2 ? args[2].toInt() : 40;
    // With the fixed default seed, repeated runs draw the same random sequence.
    const unsigned seed = args.size() > 3 ? args[3].toUInt() : 1;
    try {
        mk::generate_sample_register(args[1], count, seed);
    } catch (const mk::DbError& e) {
        // Exit code 1 means a database error, 2 a wrong call.
        std::fprintf(stderr, "metrykant-sample-register: %s\n", e.what());
        return 1;
    }
    return 0;
}
