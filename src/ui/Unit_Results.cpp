#include "Unit_Results.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TForm_Results::TForm_Results(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Results");
    resize(640, 480);
    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setReadOnly(true);
    Memo_Result->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 8, 8, 8);
    Layout->addWidget(Memo_Result);
}
