// The auto-updaters' shared base.
#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

#include "ReportError.h"

// Gives the auto-updaters their failure text, their error report and their write test. The display
// name is stored at construction, so building the message later needs no access to the camera
// node.
CAutoUpdaterNodeCallbackBase::CAutoUpdaterNodeCallbackBase(GenICam::gcstring displayName)
    : m_displayName(std::move(displayName))
{
}

CAutoUpdaterNodeCallbackBase::~CAutoUpdaterNodeCallbackBase() = default;

GenICam::gcstring CAutoUpdaterNodeCallbackBase::FailureMessage() const
{
    return "Failed synchronising Remote Device feature '" + m_displayName.str() + "'";
}

void CAutoUpdaterNodeCallbackBase::ReportCurrentFailure() const
{
    try {
        try {
            // Rethrows the exception the caller is handling so that it can be sorted by type.
            // Without an active exception this statement would end the program through
            // std::terminate.
            throw;
        } catch (const GenICam::GenericException& e) {
            ReportQualifiedError(
                CQualifiedError(FailureMessage().str(), e.GetDescription(), ErrorSeverity::Warning));
        } catch (...) {
            ReportQualifiedError(QualifyCurrentException(FailureMessage().str(), "Unknown Error."));
        }
    } catch (...) {
        // A callback never throws into the run time.
    }
}

bool CAutoUpdaterNodeCallbackBase::IsTargetWritable(const GenApi::IBase* target)
{
    return GenApi::IsWritable(target);
}
