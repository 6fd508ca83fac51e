// Loads the shared dark style sheet and the viewer's additions.
#include "viewerstyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

// Q_INIT_RESOURCE names a global function: called outside any namespace.
static void initViewerResources()
{
    Q_INIT_RESOURCE(arvexres);
    Q_INIT_RESOURCE(viewer);
}

void applyViewerStyle(QApplication &app)
{
    initViewerResources();
    QString sheet;
    for (const char *name : {":/res/cssstyle.qss", ":/viewer/viewer.qss"}) {
        QFile file(QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            sheet += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    app.setStyleSheet(sheet);
    app.setWindowIcon(QIcon(QStringLiteral(":/res/camera.png")));
}
