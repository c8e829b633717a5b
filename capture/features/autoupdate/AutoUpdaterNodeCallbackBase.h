// What every auto-updater shares: the watched camera feature's display name, the failure report
// and the rule that decides whether a frame-grabber feature is written.
#pragma once

#include <GenApi/GenApi.h>

class CAutoUpdaterNodeCallbackBase {
public:
    explicit CAutoUpdaterNodeCallbackBase(GenICam::gcstring displayName);
    virtual ~CAutoUpdaterNodeCallbackBase();

    // "Failed synchronising Remote Device feature '<display name>'".
    GenICam::gcstring FailureMessage() const;

protected:
    // Inside a catch block: reports what a call failed with (a CQualifiedError unchanged; a
    // GenICam exception as a Warning with FailureMessage; others as Errors), never throws.
    void ReportCurrentFailure() const;
    // A grabber target is written only when it is set and write-only or read-write.
    static bool IsTargetWritable(const GenApi::IBase* target);

private:
    GenICam::gcstring m_displayName;
};
