// The device-tree row of an image sequence (loaded from a folder of frame files, or held in memory),
// played into its display by a movie player.
#pragma once

#include "ModelItem.h"

#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <memory>

class CMovieController;
class IImageSequence;

class CImageSequenceItem : public CModelItem {
    Q_OBJECT
public:
    // Loads the run of numbered frame files the named file belongs to; the loader's failures
    // propagate and nothing stays behind.
    CImageSequenceItem(const QString& path, int displayMode);
    // Shows a sequence that already exists.
    CImageSequenceItem(std::shared_ptr<IImageSequence> sequence, int displayMode, const QString& name);
    ~CImageSequenceItem() override;

    // ":/kivocapture/kc_Sequence", the icon of sequence rows and of their branch.
    static QIcon Icon();

    CMovieController* GetPlayer() const { return m_player.get(); }
    IImageSequence* GetSequence() const { return m_sequence.get(); }

signals:
    void RequestMediaPlayerContexMenu(QWidget* player, QPoint position);

private slots:
    void OnRequestedMediaPlayerContexMenu(QPoint position);

private:
    CImageSequenceItem(const QString& name, int displayMode, std::shared_ptr<IImageSequence> sequence,
                       const QString& loadPath);
    void SetUp();

    std::shared_ptr<IImageSequence> m_sequence;
    std::unique_ptr<CMovieController> m_player;
    QIcon m_icon;
};
