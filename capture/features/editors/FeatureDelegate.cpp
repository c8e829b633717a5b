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
#include <QKeyEvent>
#include <QDoubleSpinBox>
#include <QMetaProperty>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

CFeatureBrowserModelItem* ItemOf(const QModelIndex& index)
{
    return index.data(FeatureRole_Item).value<CFeatureBrowserModelItem*>();
}

// The entry an enumeration's editor shows as chosen: the device's, or none (-1) where the
// device's value is no entry's. Shown as the first entry, that entry could not be chosen: the
// choice would change nothing the editor can tell.
int ShownEntry(const QComboBox* combo, const QString& current)
{
    return combo->findText(current);
}

// Marks the editors made of several widgets, whose inner widgets hold the focus.
const char* const kContainerEditor = "featureContainerEditor";

// Watches the focus of a container editor's inner widgets: the view watches the editor only.
void WatchInnerFocus(QWidget* editor, QObject* delegate)
{
    editor->setProperty(kContainerEditor, true);
    for (QWidget* inner : editor->findChildren<QWidget*>())
        if (inner->focusPolicy() != Qt::NoFocus)
            inner->installEventFilter(delegate);
}

// The container editor an inner widget belongs to; null for any other object.
QWidget* ContainerEditorOf(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->property(kContainerEditor).toBool())
            return w;
    return nullptr;
}

int KindOf(const QModelIndex& index)
{
    const CFeatureBrowserModelItem* item = ItemOf(index);
    return item ? item->type() : 0;
}

} // namespace

CFeatureDelegate::CFeatureDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CFeatureDelegate::~CFeatureDelegate() = default;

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
    // No node-map lock is held while an editor is open: the editor lives as long as the user leaves
    // it, and a lock held that long starves the refresh thread and every close that waits for it.
    // Each feature access takes the lock for its own duration.
    CFeatureBrowserModelItem* item = ItemOf(index);
    QWidget* editor = nullptr;
    switch (item ? item->type() : 0) {
    case FeatureItemType_Command: {
        // A small window titled with the command's name holds the button: each click executes it, and
        // the window stays until the edit ends.
        auto* button = new QPushButton(tr("Execute"), parent);
        button->setObjectName(QStringLiteral("FeatureDelegateCommandButton"));
        // Enter ends the edit as in every other editor; only a click executes.
        button->setAutoDefault(false);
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
        combo->setCurrentIndex(ShownEntry(combo, QString::fromUtf8(data.GetCurrentDisplayName().c_str())));
        connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(onEnumEditorIndexChanged(int)));
        editor = combo;
        break;
    }
    case FeatureItemType_Float:
        editor = new CFeatureDelegateFloatView(
            static_cast<CFeatureBrowserModelItemFloat*>(item)->GetFeatureData(), parent);
        WatchInnerFocus(editor, const_cast<CFeatureDelegate*>(this));
        break;
    case FeatureItemType_Integer:
        editor = new CFeatureDelegateIntegralView(
            static_cast<CFeatureBrowserModelItemInteger*>(item)->GetFeatureData(), parent);
        WatchInnerFocus(editor, const_cast<CFeatureDelegate*>(this));
        break;
    case FeatureItemType_Register:
        editor = new QHexEdit(); // a window of its own
        break;
    default:
        break;
    }
    return editor ? editor : QStyledItemDelegate::createEditor(parent, option, index);
}

namespace {

// What an editor showed when it was filled, for the editors whose own value tells whether the user
// changed it: an editor left alone writes nothing, so open and Enter leave the device as it was.
const char* const kOpenedValue = "featureEditorOpenedValue";

QVariant EditorValue(QWidget* editor)
{
    const QByteArray property = editor->metaObject()->userProperty().name();
    return property.isEmpty() ? QVariant() : editor->property(property.constData());
}

bool ChangedSinceOpened(QWidget* editor, const QVariant& now)
{
    return now != editor->property(kOpenedValue);
}

} // namespace

void CFeatureDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view fills an editor again whenever its cell changes; a refresh must not overwrite what
    // the user is typing, so an editor shows the value it opened with.
    static const char* const filled = "featureEditorFilled";
    if (editor->property(filled).toBool())
        return;
    editor->setProperty(filled, true);
    const QVariant value = index.model() ? index.data(Qt::EditRole) : QVariant();
    switch (KindOf(index)) {
    case FeatureItemType_Command:
        return; // a command has no value to show
    case FeatureItemType_Enum:
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QSignalBlocker block(combo); // showing the value is no choice of the user's
            combo->setCurrentIndex(ShownEntry(combo, value.toString()));
            combo->setProperty(kOpenedValue, combo->currentIndex());
        }
        return;
    case FeatureItemType_Float:
        // The record holds the double the device gave; the cell's text is rounded for display.
        if (auto* view = qobject_cast<CFeatureDelegateFloatView*>(editor))
            view->Start(view->GetData().GetValue());
        return;
    case FeatureItemType_Integer:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor)) {
            view->Start(value.toLongLong());
            view->SetDisplayUnit(index.data(FeatureRole_DisplayUnit).toString());
        }
        return;
    case FeatureItemType_Register:
        if (auto* hex = qobject_cast<QHexEdit*>(editor)) {
            hex->setData(value.toByteArray());
            hex->setProperty(kOpenedValue, hex->data());
        }
        return;
    default:
        QStyledItemDelegate::setEditorData(editor, index);
        editor->setProperty(kOpenedValue, EditorValue(editor));
    }
}

void CFeatureDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    // Each kind writes only when the user changed what its editor shows, and then exactly that.
    switch (KindOf(index)) {
    case FeatureItemType_Command:
        return;
    case FeatureItemType_Enum:
        if (auto* combo = qobject_cast<QComboBox*>(editor);
            combo && ChangedSinceOpened(combo, combo->currentIndex()))
            model->setData(index, combo->currentData(Qt::UserRole).toString(), Qt::EditRole);
        return;
    case FeatureItemType_Float:
        if (auto* view = qobject_cast<CFeatureDelegateFloatView*>(editor); view && view->IsEdited())
            model->setData(index, view->GetData().GetValue(), Qt::EditRole);
        return;
    case FeatureItemType_Integer:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor)) {
            if (view->IsEdited())
                model->setData(index, static_cast<qlonglong>(view->GetData().GetValue()), Qt::EditRole);
            model->setData(index, view->GetData().GetDisplayUnit(), FeatureRole_DisplayUnit);
        }
        return;
    case FeatureItemType_Register:
        if (auto* hex = qobject_cast<QHexEdit*>(editor); hex && ChangedSinceOpened(hex, hex->data()))
            model->setData(index, hex->data(), Qt::EditRole);
        return;
    default:
        if (ChangedSinceOpened(editor, EditorValue(editor)))
            QStyledItemDelegate::setModelData(editor, model, index);
    }
}

void CFeatureDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    switch (KindOf(index)) {
    case FeatureItemType_Command: {
        // The dialog opens up and to the left of the pointer, clear of the cell that was clicked, and
        // stays where the user has it: the view lays its editors out again whenever rows come or go
        // (a command whose event makes a feature readable adds one) and on every scroll, and a window
        // placed at the cell's rectangle lands in screen coordinates, under the main window.
        static const char* const placed = "commandDialogPlaced";
        if (editor->property(placed).toBool())
            return;
        editor->setProperty(placed, true);
        const int width = editor->width();
        const int height = editor->height();
        const QPoint pointer = editor->mapFromGlobal(QCursor::pos());
        const QPoint shifted(static_cast<int>(pointer.x() - 1.25 * width),
                             static_cast<int>(pointer.y() - 1.5 * height));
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

bool CFeatureDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (QWidget* editor = ContainerEditorOf(object)) {
        // Other keys reach the editor itself (an inner widget passes on what it does not take),
        // and the view's filter there handles them. Tab would move the focus inside the editor
        // first: handled here, it commits and moves on as on a one-widget editor.
        const bool tab = event->type() == QEvent::KeyPress &&
                         (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab ||
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab);
        if (event->type() == QEvent::FocusOut || tab)
            return QStyledItemDelegate::eventFilter(editor, event);
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void CFeatureDelegate::onEnumEditorIndexChanged(int)
{
    auto* editor = qobject_cast<QWidget*>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor);
}
