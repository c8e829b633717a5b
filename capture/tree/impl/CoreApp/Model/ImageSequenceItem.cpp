// The image-sequence row: its movie player, display and icon.
#include "ImageSequenceItem.h"

#include "DisplayableItem.h"
#include "ImageSequence.h"
#include "ImageSequenceFiles.h"
#include "ModelItemType.h"
#include "RowIcons.h"
#include "movie/Movie.h"
#include "movie/MovieController.h"
#include "movie/MoviePlayerView.h"

#include "CDisplay.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitStreamQrc()
{
    Q_INIT_RESOURCE(stream);
}

QIcon CImageSequenceItem::Icon()
{
    // The static's initializer registers the resources on the first call only; this has to come
    // before RowIcon looks up its path in them.
    static const bool done = (InitStreamQrc(), true);
    (void)done;
    return RowIcon("kc_Sequence");
}

CImageSequenceItem::CImageSequenceItem(const QString& path, int displayMode)
    : CImageSequenceItem(path, displayMode, std::make_shared<CImageSequence>(), path)
{
}

CImageSequenceItem::CImageSequenceItem(std::shared_ptr<IImageSequence> sequence, int displayMode,
                                       const QString& name)
    : CImageSequenceItem(name, displayMode, std::move(sequence), QString())
{
}

CImageSequenceItem::CImageSequenceItem(const QString& name, int displayMode,
                                       std::shared_ptr<IImageSequence> sequence, const QString& loadPath)
    : CModelItem(name, ModelItemTypeImageSequence, nullptr), m_sequence(std::move(sequence)),
      m_player(std::make_unique<CMovieController>())
{
    // Made here and not passed to the base, which got null, because it takes a pointer to this
    // row.
    m_displayableItem = std::make_shared<CDisplayableItem>(name, displayMode, this, QIcon());
    // Only the path constructor hands in a load path, and it creates the CImageSequence itself, so
    // the downcast holds; an existing sequence of another kind arrives with an empty path and
    // skips this. If loading throws, the members built so far are destroyed but this class's
    // destructor does not run.
    if (!loadPath.isEmpty())
        ImagePersistence::Load(loadPath, *static_cast<CImageSequence*>(m_sequence.get()));
    SetUp();
}

CImageSequenceItem::~CImageSequenceItem()
{
    // The player lets go of the display before the display goes with the displayable item.
    if (m_player && m_displayableItem)
        m_player->Detach(m_displayableItem->GetDisplay());
    m_icon = QIcon();
    // The player goes before this row's share of the sequence; the frames live on if someone else
    // still shares it.
    m_player.reset();
    m_sequence.reset();
}

void CImageSequenceItem::SetUp()
{
    // The player gets its sequence and then its display before the current frame is published, so
    // the display has an image without playback being started.
    m_player->GetMovie()->SetImageSequence(m_sequence);
    m_player->Attach(m_displayableItem->GetDisplay());
    m_player->PublishCurrentFrame();
    m_icon = Icon();
    m_displayableItem->SetWindowIcon(m_icon);
    setIcon(m_icon);
    connect(m_player.get(), &CMovieController::RequestMediaPlayerCustomContextMenu, this,
            &CImageSequenceItem::OnRequestedMediaPlayerContexMenu);
}

void CImageSequenceItem::OnRequestedMediaPlayerContexMenu(QPoint position)
{
    // Passes the player's request on with its view added, so a receiver needs no access to the
    // player itself.
    emit RequestMediaPlayerContexMenu(m_player->GetView(), position);
}
