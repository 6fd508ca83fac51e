// The widgets of the options dialog.
#include "optionsdialogui.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so creating and naming fit in one expression.
// W is deduced from the argument.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

// Stacks five groups in the dialog's top layout: adapter, download folder with Browse,
// performance, image format, and allowed clients with their error label. The OK and Cancel row
// comes last. Member pointers are null until this runs.
void OptionsDialogUi::setupUi(QDialog *dialog)
{
    // A name the caller already gave the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("OptionsDialog"));
    dialog->resize(340, 240);

    // Built with the dialog as parent, this becomes the dialog's top layout. The inner layouts get
    // their parent when they are added to it.
    verticalLayout_3 = named(new QVBoxLayout(dialog), "verticalLayout_3");

    verticalLayout = named(new QVBoxLayout(), "verticalLayout");
    // Zero spacing keeps each label close to its field.
    verticalLayout->setSpacing(0);
    netAdpLbl = named(new QLabel(dialog), "netAdpLbl");
    netAdpLbl->setMinimumHeight(20);
    verticalLayout->addWidget(netAdpLbl);
    netAdpList = named(new QComboBox(dialog), "netAdpList");
    netAdpList->setMinimumHeight(22);
    verticalLayout->addWidget(netAdpList);
    verticalLayout_3->addLayout(verticalLayout);

    verticalLayout_2 = named(new QVBoxLayout(), "verticalLayout_2");
    verticalLayout_2->setSpacing(0);
    dwlFldLbl = named(new QLabel(dialog), "dwlFldLbl");
    dwlFldLbl->setMinimumHeight(20);
    verticalLayout_2->addWidget(dwlFldLbl);
    dwlFldValue = named(new QLineEdit(dialog), "dwlFldValue");
    dwlFldValue->setMinimumHeight(20);
    // Read-only, so the folder changes only through Browse.
    dwlFldValue->setReadOnly(true);
    verticalLayout_2->addWidget(dwlFldValue);
    horizontalLayout_4 = named(new QHBoxLayout(), "horizontalLayout_4");
    horizontalLayout_4->setSpacing(0);
    // The expanding spacer pushes Browse to the right edge.
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_4->addItem(horizontalSpacer_2);
    dwlFldBrowse = named(new QPushButton(dialog), "dwlFldBrowse");
    dwlFldBrowse->setMinimumSize(80, 22);
    horizontalLayout_4->addWidget(dwlFldBrowse);
    verticalLayout_2->addLayout(horizontalLayout_4);
    verticalLayout_3->addLayout(verticalLayout_2);

    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    netPerfLbl = named(new QLabel(dialog), "netPerfLbl");
    horizontalLayout->addWidget(netPerfLbl);
    netPerfSpin = named(new QSpinBox(dialog), "netPerfSpin");
    netPerfSpin->setMinimumSize(70, 22);
    netPerfSpin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The constructor's stored value replaces the default 4, and QSpinBox clamps it into the range
    // 1 to 100. A stored 0 shows as 1 and is returned as 1.
    netPerfSpin->setRange(1, 100);
    netPerfSpin->setValue(4);
    horizontalLayout->addWidget(netPerfSpin);
    verticalLayout_3->addLayout(horizontalLayout);

    horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    imgTypeLbl = named(new QLabel(dialog), "imgTypeLbl");
    imgTypeLbl->setMinimumHeight(22);
    horizontalLayout_2->addWidget(imgTypeLbl);
    imgTypeList = named(new QComboBox(dialog), "imgTypeList");
    imgTypeList->setMinimumSize(160, 22);
    // A fixed policy holds the list at its minimum size instead of stretching across the row.
    imgTypeList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout_2->addWidget(imgTypeList);
    verticalLayout_3->addLayout(horizontalLayout_2);

    verticalLayout_4 = named(new QVBoxLayout(), "verticalLayout_4");
    verticalLayout_4->setSpacing(0);
    allowLbl = named(new QLabel(dialog), "allowLbl");
    allowLbl->setMinimumHeight(20);
    verticalLayout_4->addWidget(allowLbl);
    allowValue = named(new QLineEdit(dialog), "allowValue");
    allowValue->setMinimumHeight(20);
    verticalLayout_4->addWidget(allowValue);
    allowError = named(new QLabel(dialog), "allowError");
    // Wrapping lets a long reason from AllowList take several lines instead of widening the
    // dialog.
    allowError->setWordWrap(true);
    allowError->setStyleSheet(QStringLiteral("QLabel { color: #FF6B6B; }"));
    verticalLayout_4->addWidget(allowError);
    verticalLayout_3->addLayout(verticalLayout_4);

    horizontalLayout_3 = named(new QHBoxLayout(), "horizontalLayout_3");
    horizontalLayout_3->setSpacing(5);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The expanding spacer right-aligns OK and Cancel.
    horizontalLayout_3->addItem(horizontalSpacer);
    btnOK = named(new QPushButton(dialog), "btnOK");
    btnOK->setMinimumSize(80, 22);
    horizontalLayout_3->addWidget(btnOK);
    btnCancel = named(new QPushButton(dialog), "btnCancel");
    btnCancel->setMinimumSize(80, 22);
    horizontalLayout_3->addWidget(btnCancel);
    verticalLayout_3->addLayout(horizontalLayout_3);

    // The texts are set only once every widget exists, since retranslateUi dereferences them all.
    retranslateUi(dialog);
}

// Every text goes through translation in the "OptionsDialog" context. Running this again after
// setupUi sets them all anew.
void OptionsDialogUi::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("OptionsDialog", "Options"));
    netAdpLbl->setText(QCoreApplication::translate("OptionsDialog", "Select the network adapter:"));
    dwlFldLbl->setText(QCoreApplication::translate("OptionsDialog", "Download folder:"));
    dwlFldBrowse->setText(QCoreApplication::translate("OptionsDialog", "Browse..."));
    netPerfLbl->setText(QCoreApplication::translate("OptionsDialog", "Network performance:"));
    imgTypeLbl->setText(QCoreApplication::translate("OptionsDialog", "Image format:"));
    allowLbl->setText(QCoreApplication::translate(
        "OptionsDialog", "Answer only these clients (empty: everyone):"));
    // The placeholder shows only while the field is empty, which stands for everyone.
    allowValue->setPlaceholderText(
        QCoreApplication::translate("OptionsDialog", "for example 192.168.10.0/24, 10.0.0.5"));
    btnOK->setText(QCoreApplication::translate("OptionsDialog", "OK"));
    btnCancel->setText(QCoreApplication::translate("OptionsDialog", "Cancel"));
}
