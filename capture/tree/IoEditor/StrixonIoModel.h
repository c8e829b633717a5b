// The I/O editor's model: keeps the device's node map alive and counts the lines of a kind.
#pragma once

#include <GenApi/GenApi.h>

#include <QObject>

class CStrixonIoModel : public QObject {
    Q_OBJECT
public:
    CStrixonIoModel(GenApi::CNodeMapRef nodeMap, QObject* parent = nullptr);

    // The port's entries that hold the prefix, without its relative entry (prefix + "X").
    unsigned GetPinCount(const char* portFeature, const char* prefix);
    GenApi::CNodeMapRef& GetNodeMap() { return m_nodeMap; }

private:
    GenApi::CNodeMapRef m_nodeMap;
};
