// Every Qt Widgets header starts here. The core libraries have this folder
// ahead of Qt's own on their include path, so that a widget reached as
// <QtWidgets/...> fails to compile as plainly as <QWidget> does.
#error "Qt Widgets belongs to src/gui; a core library may not include it"
