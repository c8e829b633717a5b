// The Qt item model behind the capture application's device tree: producers, interfaces, devices
// and data streams of the last enumeration, laid out in the full or the simple layout, with the
// current (selected) row, and connecting to the device of the current row.
#pragma once

#include <GenApi/GenApi.h>

#include <QPoint>
#include <QPointer>
#include <QStandardItemModel>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CGenTLItem;
class CGenTLItemDevice;
class CGenTLItemInterface;
class CGenTLItemStream;
class CGenTLPort;
class CGenTLWorker;
class CHardwareNode;
class CInterface;
class CModelItem;
class CPreferencesPort;
class CRefreshItem;
class CStream;
class CTL;
class CDeviceW;
class CDisplay;
class CFileItem;
class CHistogramController;
class CImageSequenceItem;
class CLineProfileController;
struct DeviceLocation;

// The role under which every GenTL row keeps a pointer to its mirror node.
constexpr int HardwareNodeRole = Qt::UserRole + 1;

// Lives on the GUI thread and is usable without any window. The enumeration runs on the worker's
// thread; the model rebuilds its rows from the producer factory's cached device list when it ends.
class CGenTLModel : public QStandardItemModel {
    Q_OBJECT
public:
    // Without preferences: connecting a device sets no baud rate.
    explicit CGenTLModel(QObject* parent = nullptr);
    // The owner of the application's preferences outlives the model; it may hold none.
    explicit CGenTLModel(const std::unique_ptr<CPreferencesPort>& preferences, QObject* parent = nullptr);
    ~CGenTLModel() override;

    // Queues one enumeration; returns at once.
    void Refresh();
    // The "Enumerating..." row at the top, animated, until the next rebuild.
    void ShowRefreshItem();
    void SetShowFullHardwareModel(bool full);
    bool IsSimpleHardwareModel() const { return m_simple; }

    void SelectItem(QStandardItem* item);
    void SelectIndex(const QModelIndex& index);
    // The first stream, file or sequence row, depth first; null when there is none.
    QStandardItem* GetFirstSelectableItem();
    QStandardItem* GetSelectedItem() const;
    CGenTLItemDevice* GetSelectedDevice() const;
    CGenTLItem* GetSelectedInterface() const;
    CGenTLItemStream* GetSelectedStream() const;
    // Sequence rows are not part of this tree yet: GetSelectedSequence answers null.
    CFileItem* GetSelectedFile() const;
    CImageSequenceItem* GetSelectedSequence() const;
    CDisplay* GetSelectedDisplay() const;
    CHistogramController* GetSelectedHistogramController() const;
    CLineProfileController* GetSelectedLineProfileController() const;

    std::string GetItemName(QStandardItem* item);
    std::string GetItemNameFromIndex(const QModelIndex& index);
    std::string GetCurrentDeviceName();
    std::string GetWindowTitle(CGenTLItem* item);
    // The row of the parent node of a GenTL row (a stream's device, a device's interface).
    CGenTLItem* GetParentDevice(QStandardItem* item) const;
    // The row of an index, a device with streams giving its first stream; null for headings.
    CModelItem* GetModelItemFromIndex(const QModelIndex& index);
    // The image size of a row, 640 x 480 unless the row knows better: an open stream reads "Width"
    // and "Height" of its device, a file row gives its image's size, a sequence row its current frame's.
    // Nothing is written for a null row.
    void GetImageResolution(QStandardItem* item, int* width, int* height);

    // Image files, the displayed image, configuration files and the software trigger
    // (GenTLModelFiles.cpp). Files that cannot be read or written throw; nothing is added then.
    void OpenFile(const QString& path);
    void OpenRawFile(const QString& path, int width, int height, int pixelFormat);
    // Takes an opened file row into the "Image Files" branch and announces it.
    void AddFile(std::unique_ptr<CFileItem> file);
    // InvalidParameterException "Failed closing file, file is not open" for a row not in the list.
    void CloseFile(CFileItem* file);
    // The image the current row's display drew last; nothing without one.
    void SaveImage(const QString& path);
    // On the current stream's device: ".zcf" names (any case) through the producer, other names as
    // GenICam configuration files of the device's modules. Nothing for another row or a stream whose
    // device is not open.
    void LoadConfigurationFile(const QString& path);
    // Returns the name of the file written: a GenICam configuration file's name ends with ".zgcf".
    QString SaveConfigurationFile(const QString& path);
    // One software trigger on the current stream's device; nothing for another row or a closed device.
    void SoftwareTrigger();
    // The filter of Qt's file dialogs for image files, the format named in preferred first.
    static QString GetImageFileFilter(bool opening, const QString& preferred);

    // Connects the current device row, or the current stream row with its device: opens them, checks
    // the firmware, sets up the camera's link and the feature browser (and, for a stream, its
    // acquisition set-up and event table), then emits GenTLDeviceOpened or GenTLStreamOpened.
    // Nothing happens for any other row, for a row that is open, or while an opening is under way.
    // Failures are thrown as CQualifiedError after the rows are closed again.
    void OpenDevice();
    // Closes the current stream (with its recorded sequence row and its device), sequence row or
    // device (with its open streams); other rows stay as they are. Failures are thrown as
    // CQualifiedError.
    void CloseSelectedItem();

    // Acquisition on the current stream row; nothing without one. Live and Snap first close the
    // stream's recorded sequence row. Failures are thrown as CQualifiedError. The start lets events
    // run; a rebuild arriving meanwhile is applied when Live or Snap returns.
    void Live();
    void Snap();
    void Stop();
    void SetBufferCount(int count);
    // Cancels the current stream's recording: the frames received so far become its sequence row.
    void SnapStop();

    // A sequence row for the stored sequence one of whose frame files is named; the loader's
    // failures propagate and nothing is added.
    void LoadImageSequence(const QString& path);
    // Removes and deletes a sequence row (nothing when it is not in the tree). The callers clear a
    // recorded row's link from its stream row first.
    void CloseImageSequence(CImageSequenceItem* sequence, CGenTLItemStream* stream);
    // Saves the current sequence row's frames into a new folder named after the path.
    void SaveImageSequence(const QString& path);
    // True when the board's and the library's firmware differ and the operator chose to update;
    // the question is asked once per interface row.
    bool CheckFirmware(GenApi::CNodeMapRef nodemap, CGenTLItemInterface* interface,
                       const std::string& source);
    // Clears the CoaXPress link-configuration request of the device on its interface. Failures of
    // the feature accesses are thrown.
    void ConfigureCxpLink(CGenTLPort* interfacePort, CGenTLPort* devicePort);
    // Sets the camera's serial line to the preferences' default baud rate; problems are reported as
    // warnings and the opening goes on.
    void ApplyDefaultBaudRate(GenApi::CNodeMapRef nodemap);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    void UpdateQtModel();
    void OnRecordComplete(CGenTLItemStream* stream);
    void OnFirstImageSet(CGenTLItemStream* stream);

signals:
    void RefreshingModel();
    void RefreshModelDone();
    void ModelChanged();
    void GenTLStreamSelected(CGenTLItemStream* current);
    void GenTLDeviceSelected(CGenTLItemDevice* current);
    void GenTLOtherSelected(CGenTLItem* current);
    void ItemOtherSelected();
    void GenTLItemAboutToClose(CGenTLItem* item);
    void GenTLItemClosed(CGenTLItem* item);
    void GenTLDeviceOpened(CGenTLItemDevice* device);
    void GenTLStreamOpened(CGenTLItemStream* stream);
    void FirstImageSet(CGenTLItemStream* stream);
    void FileSelected(CFileItem* file);
    void FileOpened(CFileItem* file);
    void FileAboutToClose(CFileItem* file);
    // Emitted for the operator's answer: the receiver runs at once (direct connection) and leaves
    // QMessageBox::Yes or QMessageBox::No in result, which starts as No.
    void FirmwareWarning(QString title, QString message, int& result);
    void LaunchFlashProgramming();
    void UncheckConnectButton();
    void GenTLStreamStartedLive(CGenTLItemStream* stream);
    void GenTLStreamStartedSnap(CGenTLItemStream* stream);
    void GenTLStreamStopped(CGenTLItemStream* stream);
    void SequenceSelected(CImageSequenceItem* sequence);
    void SequenceOpened(CImageSequenceItem* sequence, CGenTLItemStream* stream);
    void SequenceAboutToClose(CImageSequenceItem* sequence, CGenTLItemStream* stream);
    void ShowMediaPlayerContextMenu(QWidget* player, QPoint position);
    void ShowGenICamFeatureBrowserContextMenu(QObject* browser, const QPoint& position);

private slots:
    // The worker's Done: the rebuild, then RefreshModelDone; both wait while a device is being
    // opened or a stream row's acquisition is being started.
    void OnEnumerationDone();

private:
    void RemoveVanished(const std::vector<DeviceLocation>& locations, bool& removedCurrent);
    void AddNew(const std::vector<DeviceLocation>& locations);
    CHardwareNode* FindDeviceNode(const DeviceLocation& location) const;
    CHardwareNode* AddDeviceLocation(const DeviceLocation& location, CHardwareNode* previous);
    // Takes every row out of the Qt tree without deleting any.
    void DetachAllRows();
    void Layout();
    void LayoutFullModel();
    void LayoutSimpleModel();
    // Closes the row of the node and its subtree, children first; the node is then destroyed.
    void CloseAndDestroy(std::unique_ptr<CHardwareNode> node, bool& removedCurrent);
    void OpenCurrentDevice();
    // The feature-browser and stream steps of an opening, after the firmware check.
    void CompleteOpening(QPointer<CGenTLItemDevice> device, QPointer<CGenTLItemStream> stream,
                         const std::shared_ptr<CDeviceW>& opened,
                         const std::shared_ptr<CStream>& openedStream,
                         QPointer<CGenTLItemInterface> interface);
    // Closes a stream row with its recorded sequence row and its signals to the model.
    void CloseStreamRow(CGenTLItemStream* stream);
    // Closes a device row after its open stream rows.
    void CloseDeviceRow(CGenTLItem* device);
    // Live or Snap on the current stream row while rebuilds wait (see m_starts).
    void StartSelected(bool live);
    void StartStream(CGenTLItemStream* stream, bool live);
    // Rebuilds wait while an opening or a start lets events run.
    bool RebuildsHeld() const { return m_opening || m_starts > 0; }
    // Once none is under way: runs the rebuilds that waited.
    void ApplyHeldRebuilds();
    // Stops the stream row's engine; failures become "Error occurred when stopping DataStream.".
    void StopStream(CGenTLItemStream* stream);
    // Closes a stream row's recorded sequence row, if it has one.
    void CloseRelatedSequence(CGenTLItemStream* stream);
    // Adds a sequence row to the list and the tree and announces it.
    void AddSequence(std::unique_ptr<CImageSequenceItem> sequence, CGenTLItemStream* stream);
    void LayoutSequences();
    // The display mode of new displays, from the preferences (0 without).
    int DisplayMode() const;
    // Ends an opening: runs the rebuilds that waited for it.
    void EndOpening();
    // Appends the "Image Files" branch with its rows when there are any.
    void LayoutFiles();
    // The loaded configuration file, or the saved one.
    // The name of the file read or written.
    QString TransferConfigurationFile(const QString& path, bool load);

    const std::unique_ptr<CPreferencesPort>& m_preferences;
    CModelItem* m_currentItem = nullptr;
    std::unique_ptr<CGenTLWorker> m_worker;
    std::unique_ptr<CHardwareNode> m_hardwareRoot;
    std::unique_ptr<CRefreshItem> m_refreshItem;
    // Every interface and producer of a device this model opened, kept open for the model's life.
    std::map<std::string, std::shared_ptr<CInterface>> m_openedInterfaces;
    std::map<QString, std::shared_ptr<CTL>> m_openedProducers;
    // Sequence rows in the order they were added, under their branch while there is any.
    std::vector<std::unique_ptr<CImageSequenceItem>> m_sequences;
    std::unique_ptr<QStandardItem> m_sequencesBranch;
    bool m_simple = false;
    bool m_refreshing = false;
    // While OpenDevice, or an engine's start under Live or Snap, lets events run, rebuilds wait: they
    // could delete the rows it works on (the start's stream row is used again after the start).
    // Applied as the last of them returns. Starts nest: a start's loop may run another row's Live.
    bool m_opening = false;
    int m_starts = 0;
    bool m_rebuildHeld = false;
    int m_heldDones = 0;
    // The "Image Files" branch (in the tree only while it holds rows) and the open file rows, in
    // the order they were opened. Declared in this order: the rows go before their branch.
    std::unique_ptr<QStandardItem> m_filesBranch;
    std::vector<std::unique_ptr<CFileItem>> m_files;
};
