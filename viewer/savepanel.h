// Saving: the frame shown as a PNG file, and a range of recorded frames as
// a numbered PNG sequence with progress and cancel.
#ifndef ARVEX_VIEWER_SAVEPANEL_H
#define ARVEX_VIEWER_SAVEPANEL_H

#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class SavePanel : public QWidget
{
    Q_OBJECT

public:
    explicit SavePanel(QWidget *parent = nullptr);

    void setFrameShown(bool shown);
    // Frames of the recording or raw file (0: none to save).
    void setFrameCount(uint32_t frames);
    void showProgress(uint32_t done, uint32_t total);
    void showFinished(bool complete, const QString &text);
    void showSaved(const QString &path);

signals:
    void saveFrameRequested();
    void sequenceRequested(uint32_t from, uint32_t to, const QString &folder, const QString &prefix);
    void cancelRequested();

private:
    void updateButtons();

    QPushButton *saveFrameButton;
    QSpinBox *fromSpin;
    QSpinBox *toSpin;
    QLineEdit *folderEdit;
    QPushButton *browseButton;
    QLineEdit *prefixEdit;
    QPushButton *sequenceButton;
    QPushButton *cancelButton;
    QProgressBar *progress;
    QLabel *label;
    bool frameShown = false;
    uint32_t frames = 0;
    bool running = false;
};

#endif
