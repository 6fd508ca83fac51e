// The viewer's look: the server window's dark style sheet, plus rules for
// the widget classes only the viewer uses.
#ifndef ARVEX_VIEWER_VIEWERSTYLE_H
#define ARVEX_VIEWER_VIEWERSTYLE_H

class QApplication;

void applyViewerStyle(QApplication &app);

#endif
