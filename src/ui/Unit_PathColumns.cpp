#include "Unit_PathColumns.h"

#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

class TPathDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        Option->textElideMode = Qt::ElideLeft;
    }
};

} // namespace

void ElidePathsAtStart(QTreeView* View, std::initializer_list<int> Columns) {
    auto* Delegate = new TPathDelegate(View);
    for (int Column : Columns)
        View->setItemDelegateForColumn(Column, Delegate);
}
