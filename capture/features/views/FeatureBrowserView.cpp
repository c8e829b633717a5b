// The feature browser view and its form.
#include "views/FeatureBrowserView.h"

#include "app/ApplicationReporter.h"
#include "views/QLineEditDefaultText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Builds the browser's form in code and turns its widgets' Qt signals into the view's own. The
// constructor registers the resources before creating the widgets, whose icons come from them,
// then connects the widgets and fills the selector. Afterwards calls from outside go straight to
// the child widgets, while clicks, typing and show or hide events go out as signals. Opening many
// tree levels at once, by key or through SetExpanded, is held to one shared depth limit.
QString FormText(const char* text)
{
    return QCoreApplication::translate("FeatureBrowserForm", text);
}

// The tree lays out an expanded row's children by recursing into them, once per level: a
// description nested deeper than the stack allows would end the program if every level were
// expanded at once. Descriptions nest categories a few levels deep; deeper levels stay collapsed,
// for the user to open.
constexpr int kExpandedLevels = 64;

// A tree whose key for expanding everything below a row ('*') opens as many levels below it as
// expanding the whole tree does, not every level there is.
class CBoundedTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Asterisk && currentIndex().isValid() && state() != EditingState) {
            // The depth counts from 0 for the current row itself, so 63 opens that row and 63
            // levels below it, 64 in all. The return that follows keeps the key from the base
            // class, which would open the rest.
            expandRecursively(currentIndex(), kExpandedLevels - 1);
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }
};

} // namespace

// The icons live in this static library's resources, which the linker keeps only when referenced.
static void InitFeatureResources()
{
    // Q_INIT_RESOURCE declares a function at the place of use and so cannot stand inside a
    // namespace, which is why this wrapper is outside the one above.
    Q_INIT_RESOURCE(features);
}

CFeatureBrowserView::CFeatureBrowserView(QWidget* parent) : QWidget(parent)
{
    InitFeatureResources();
    SetupForm();
    // pressed comes from mouse buttons only, so moving through the rows by keyboard emits no
    // IndexSelected.
    connect(m_treeView, &QTreeView::pressed, this, &CFeatureBrowserView::IndexSelected);
    // The selector is still empty here. Adding its first entry moves the index from -1 to 0 and
    // emits level 0 before an owner can connect, so an owner has to assume level 0 at the start.
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CFeatureBrowserView::NodemapVisibilityLevelChanged);
    // clicked, unlike toggled, is silent when code calls setChecked(), so OnPollingStarted and
    // OnPollingStopped do not echo as Polling.
    connect(m_pollingCheckBox, &QCheckBox::clicked, this, &CFeatureBrowserView::Polling);
    connect(m_refreshButton, &QPushButton::clicked, this, &CFeatureBrowserView::RefreshClicked);
    connect(m_collapseOrExpandAllButton, &QPushButton::clicked, this,
            &CFeatureBrowserView::ToggleCollapseExpand);
    // The field's own handler has already run: forward what the user typed, never the placeholder.
    connect(m_searchBox, &QLineEdit::textChanged, this,
            [this] { emit SearchText(m_searchBox->GetSearchText()); });
    // An entry's position is the level sent out: 0 Beginner, 1 Expert, 2 Guru, 3 Invisible. A new
    // entry in between would shift the later numbers.
    m_comboBox->addItem(QIcon(), FormText("Beginner"));
    m_comboBox->addItem(QIcon(), FormText("Expert"));
    m_comboBox->addItem(QIcon(), FormText("Guru"));
    // Read once per view: changing the flag later leaves an existing selector as it is.
    if (g_debugModeEnabled)
        m_comboBox->addItem(QIcon(), FormText("Invisible"));
    SetFeatureInformation(QStringLiteral("<br></br><center><i><b>Feature Information</b></i></center>"));
}

void CFeatureBrowserView::SetupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FeatureBrowserForm"));
    resize(482, 588);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setSizePolicy(policy);
    setWindowTitle(FormText("Form"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));

    m_treeView = new CBoundedTreeView(m_splitter);
    m_treeView->setObjectName(QStringLiteral("featureBrowserTreeView"));
    QSizePolicy treePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    treePolicy.setVerticalStretch(4);
    m_treeView->setSizePolicy(treePolicy);
    m_treeView->setSizeIncrement(0, 2);
    m_treeView->setBaseSize(0, 512);
    m_treeView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    m_treeView->setAlternatingRowColors(true);
    m_treeView->setTextElideMode(Qt::ElideMiddle);
    // Lets the tree measure one row and reuse its height, so all rows, and any delegate set later,
    // must keep to a single height.
    m_treeView->setUniformRowHeights(true);
    m_treeView->header()->setVisible(true);
    m_treeView->setAccessibleName(QStringLiteral("featureBrowserTreeView"));
    m_splitter->addWidget(m_treeView);

    m_textEdit = new QTextEdit(m_splitter);
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_textEdit->setMinimumSize(0, 128);
    m_textEdit->setBaseSize(0, 0);
    m_textEdit->setReadOnly(true);
    m_splitter->addWidget(m_textEdit);
    m_verticalLayout->addWidget(m_splitter);

    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_searchBox = new CQLineEditDefaultText(this);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    m_horizontalLayout->addWidget(m_searchBox);
    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setToolTip(FormText("Select the features visibility level"));
    m_horizontalLayout->addWidget(m_comboBox);
    m_pollingCheckBox = new QCheckBox(FormText("Polling"), this);
    m_pollingCheckBox->setObjectName(QStringLiteral("pollingCheckBox"));
    m_pollingCheckBox->setToolTip(FormText("Refresh features automatically"));
    m_horizontalLayout->addWidget(m_pollingCheckBox);
    m_refreshButton = new QPushButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setIcon(QIcon(QStringLiteral(":/kivocapture/kc_Refresh")));
    m_refreshButton->setToolTip(FormText("Refresh features"));
    m_horizontalLayout->addWidget(m_refreshButton);
    m_collapseOrExpandAllButton = new QPushButton(this);
    m_collapseOrExpandAllButton->setObjectName(QStringLiteral("collapseOrExpandAllButton"));
    m_collapseOrExpandAllButton->setIcon(QIcon(QStringLiteral(":/kivocapture/kc_TreeCollapse")));
    m_collapseOrExpandAllButton->setCheckable(true);
    m_collapseOrExpandAllButton->setToolTip(FormText("Expand/Collapse"));
    m_horizontalLayout->addWidget(m_collapseOrExpandAllButton);
    m_verticalLayout->addLayout(m_horizontalLayout);
    QMetaObject::connectSlotsByName(this);
}

void CFeatureBrowserView::OnPollingStarted()
{
    m_pollingCheckBox->setChecked(true);
}

void CFeatureBrowserView::OnPollingStopped()
{
    m_pollingCheckBox->setChecked(false);
}

void CFeatureBrowserView::SetExpanded(bool expanded)
{
    // Depth 0 is the top-level rows, so 63 opens depths 0 to 63; rows at depth 64 appear but stay
    // closed.
    if (expanded)
        m_treeView->expandToDepth(kExpandedLevels - 1);
    else
        m_treeView->collapseAll();
    m_treeView->resizeColumnToContents(0);
    m_treeView->resizeColumnToContents(1);
}

void CFeatureBrowserView::SetFeatureInformation(const QString& html)
{
    m_textEdit->setHtml(html);
}

void CFeatureBrowserView::SetItemDelegate(QAbstractItemDelegate* delegate)
{
    m_treeView->setItemDelegate(delegate);
}

// setModel() also gives the tree a new selection model, so connections to the earlier one must be
// made again.
void CFeatureBrowserView::SetModel(QAbstractItemModel* model)
{
    m_treeView->setModel(model);
}

// Emits NodemapVisibilityLevelChanged like a user's choice, if the index changes. An index without
// an entry, such as 3 outside debug mode, clears the selection and emits -1.
void CFeatureBrowserView::SetVisibilityIndex(int index)
{
    m_comboBox->setCurrentIndex(index);
}

// Qt also delivers show and hide events when the window is restored or minimised, so WidgetVisible
// follows those too.
void CFeatureBrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit WidgetVisible(true);
}

void CFeatureBrowserView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit WidgetVisible(false);
}
