// The widgets of the log window.
#include "logdialogui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Builds every widget as a child of the dialog, so the dialog deletes them. The pointers in
// LogDialogUi stay null until this has run, so LogDialog calls it first in its constructor. The
// button and box texts are set by the closing call to retranslateUi.
void LogDialogUi::setupUi(QDialog *dialog)
{
    // A dialog that already has a name keeps it; only an unnamed one is named "LogDialog".
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("LogDialog"));
    dialog->resize(400, 340);

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(5);
    verticalLayout->setContentsMargins(10, 10, 10, 10);

    // LogDialog caps the number of blocks in this view's document, and the view only ever receives
    // appended lines.
    logBrowser = new QPlainTextEdit(dialog);
    logBrowser->setObjectName(QStringLiteral("logBrowser"));
    logBrowser->setReadOnly(true);
    verticalLayout->addWidget(logBrowser);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(10);

    btnClear = new QPushButton(dialog);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setMinimumSize(80, 22);
    horizontalLayout->addWidget(btnClear);

    btnEnable = new QCheckBox(dialog);
    btnEnable->setObjectName(QStringLiteral("btnEnable"));
    btnEnable->setMinimumWidth(70);
    // Starts unticked. LogDialog::setLogChecked then sets the run's state without emitting
    // enableLog.
    btnEnable->setChecked(false);
    horizontalLayout->addWidget(btnEnable);

    // The expanding spacer pushes Exit to the right edge, while Clear and the box stay at the
    // left.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);

    btnClose = new QPushButton(dialog);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumSize(80, 22);
    horizontalLayout->addWidget(btnClose);

    // The button row was made without a parent; adding it here gives it one.
    verticalLayout->addLayout(horizontalLayout);
    retranslateUi(dialog);
}

void LogDialogUi::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("LogDialog", "Log Window"));
    btnClear->setText(QCoreApplication::translate("LogDialog", "Clear Log"));
    btnEnable->setText(QCoreApplication::translate("LogDialog", "Enable Log."));
    btnClose->setText(QCoreApplication::translate("LogDialog", "Exit"));
}
