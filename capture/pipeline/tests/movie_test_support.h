// Movie test helpers: sequences of small distinct images and a log of the signals received.
#pragma once

#include <CoreApp/Model/ImageSequence.h>

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace movie_test {

// A sequence of count 4 x 2 Mono8 images; the images are told apart by address.
inline std::shared_ptr<CImageSequence> MakeSequence(int count,
                                                    std::vector<Varnholt::KivoApi::IImage*>* images = nullptr)
{
    auto sequence = std::make_shared<CImageSequence>();
    for (int i = 0; i < count; ++i) {
        auto image = std::make_shared<Varnholt::KivoApi::CImage>(4u, 2u, Varnholt::KivoApi::Mono8);
        if (images)
            images->push_back(image.get());
        sequence->push_back(Varnholt::KivoApi::CImagePtr(Varnholt::KivoApi::CImagePtrImpl(image)));
    }
    return sequence;
}

// The signals received, in order, each as a short text ("Started", "Frame(2)", "Seek(7)").
class SignalLog : public QObject {
public:
    template <class Sender, class Signal> void Watch(Sender* sender, Signal signal, const QString& name)
    {
        connect(sender, signal, this, [this, name]() { entries << name; });
    }
    template <class Sender, class Signal> void WatchInt(Sender* sender, Signal signal, const QString& name)
    {
        connect(sender, signal, this, [this, name](auto value) {
            entries << name + '(' + QString::number(static_cast<int>(value)) + ')';
        });
    }
    QStringList Take()
    {
        QStringList taken = entries;
        entries.clear();
        return taken;
    }
    QStringList entries;
};

} // namespace movie_test
