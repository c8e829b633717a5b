// The feature delegate.
#include "editors/FeatureDelegate.h"

#include "editors/EditorDialog.h"
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"
#include "editors/QLongLongSpinBox.h"
#include "model/FeatureBrowserModelItem.h"
#include "model/FeatureBrowserModelItemCommand.h"
#include "model/FeatureBrowserModelItemEnum.h"
#include "model/FeatureBrowserModelItemFloat.h"
#include "model/FeatureBrowserModelItemInteger.h"
#include "model/FeatureItemTypes.h"

#include <QHexEdit.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

CFeatureBrowserModelItem* ItemOf(const QModelIndex& index)
{
    return index.data(FeatureRole_Item).value<CFeatureBrowserModelItem*>();
}

int KindOf(const QModelIndex& index)
{
    const CFeatureBrowserModelItem* item = ItemOf(index);
    return item ? item->type() : 0;
}

} // namespace

CFeatureDelegate::CFeatureDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CFeatureDelegate::~CFeatureDelegate() = default;

void CFeatureDelegate::ReleaseLock() const
{
    m_lock.reset();
}

void CFeatureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    if (index.row() >= 0 && index.column() >= 0 && index.model() &&
        KindOf(index) == FeatureItemType_Command) {
        QStyleOptionButton button;
        button.state = QStyle::State_Enabled;
        button.rect = option.rect;
        button.text = tr("Execute");
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget* CFeatureDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    CFeatureBrowserModelItem* item = ItemOf(index);
    if (item) {
        GenApi::CPointer<GenApi::INode> node = item->GetNode();
        GenApi::INodeMap* map = node ? node->GetNodeMap() : nullptr;
        if (map) {
            // The new lock is taken before the old one goes: the lock is recursive, so the node map
            // stays locked throughout.
            auto lock = std::make_unique<GenApi::AutoLock>(map->GetLock());
            m_lock = std::move(lock);
        }
    }
    QWidget* editor = nullptr;
    switch (item ? item->type() : 0) {
    case FeatureItemType_Command: {
        auto* button = new QPushButton(tr("Execute"), parent);
        button->setObjectName(QStringLiteral("FeatureDelegateCommandButton"));
        auto* command = static_cast<CFeatureBrowserModelItemCommand*>(item);
        connect(button, &QPushButton::clicked, command, &CFeatureBrowserModelItemCommand::OnActionCommand);
        editor = new CEditorDialog(button, parent, item->GetFeatureData().GetDisplayName());
        break;
    }
    case FeatureItemType_Enum: {
        auto* combo = new QComboBox(parent);
        const EnumData data(static_cast<CFeatureBrowserModelItemEnum*>(item)->GetFeatureData());
        for (const EnumEntry& entry : data.GetEntries()) {
            combo->addItem(QIcon(), entry.GetDisplayName(), QString::fromUtf8(entry.GetSymbolic().c_str()));
            combo->setItemData(combo->count() - 1, entry.GetToolTip(), Qt::ToolTipRole);
        }
        combo->setCurrentText(QString::fromUtf8(data.GetCurrentDisplayName().c_str()));
        connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(onEnumEditorIndexChanged(int)));
        editor = combo;
        break;
    }
    case FeatureItemType_Float:
        editor = new CFeatureDelegateFloatView(
            static_cast<CFeatureBrowserModelItemFloat*>(item)->GetFeatureData(), parent);
        break;
    case FeatureItemType_Integer:
        editor = new CFeatureDelegateIntegralView(
            static_cast<CFeatureBrowserModelItemInteger*>(item)->GetFeatureData(), parent);
        break;
    case FeatureItemType_Register:
        editor = new QHexEdit(); // a window of its own
        break;
    default:
        break;
    }
    return editor ? editor : QStyledItemDelegate::createEditor(parent, option, index);
}

void CFeatureDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    m_lock.reset();
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CFeatureDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.model() ? index.data(Qt::EditRole) : QVariant();
    switch (KindOf(index)) {
    case FeatureItemType_Enum:
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QSignalBlocker block(combo); // showing the value is no choice of the user's
            combo->setCurrentText(value.toString());
        }
        return;
    case FeatureItemType_Float:
        if (auto* view = qobject_cast<CFeatureDelegateFloatView*>(editor))
            view->GetSpinBox()->setValue(value.toDouble());
        return;
    case FeatureItemType_Integer:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor)) {
            view->GetSpinBox()->SetValue(value.toLongLong());
            view->SetDisplayUnit(index.data(FeatureRole_DisplayUnit).toString());
        }
        return;
    case FeatureItemType_Register:
        if (auto* hex = qobject_cast<QHexEdit*>(editor))
            hex->setData(value.toByteArray());
        return;
    default:
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void CFeatureDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    switch (KindOf(index)) {
    case FeatureItemType_Command:
        return;
    case FeatureItemType_Enum:
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentData(Qt::UserRole).toString(), Qt::EditRole);
        return;
    case FeatureItemType_Float:
        if (auto* view = qobject_cast<CFeatureDelegateFloatView*>(editor))
            model->setData(index, view->GetData().GetValue(), Qt::EditRole);
        return;
    case FeatureItemType_Integer:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor)) {
            model->setData(index, static_cast<qlonglong>(view->GetData().GetValue()), Qt::EditRole);
            model->setData(index, view->GetData().GetDisplayUnit(), FeatureRole_DisplayUnit);
        }
        return;
    case FeatureItemType_Register:
        if (auto* hex = qobject_cast<QHexEdit*>(editor))
            model->setData(index, hex->data(), Qt::EditRole);
        return;
    default:
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

void CFeatureDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    switch (KindOf(index)) {
    case FeatureItemType_Command: {
        // Near the pointer, above and to the left of it, where the click was.
        const int w = editor->width();
        const int h = editor->height();
        const QPoint at = editor->mapFromGlobal(QCursor::pos());
        const QPoint shifted(static_cast<int>(at.x() - 1.25 * w), static_cast<int>(at.y() - 1.5 * h));
        editor->setGeometry(option.rect);
        editor->move(shifted);
        return;
    }
    case FeatureItemType_Enum:
        editor->setGeometry(option.rect);
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->showPopup();
        return;
    case FeatureItemType_Register:
        editor->setGeometry(QRect(option.rect.topLeft(), QSize(640, 480)));
        return;
    default:
        editor->setGeometry(option.rect);
    }
}

void CFeatureDelegate::onEnumEditorIndexChanged(int)
{
    auto* editor = qobject_cast<QWidget*>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor);
}
