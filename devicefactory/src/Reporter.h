// The device factory's reporter: every error the library cannot throw goes to the program's handler.
#pragma once

#include <KivoApi/KivoDeviceFactory.h>

class CQualifiedError;

namespace Varnholt::KivoApi {

void SetErrorHandler(KivoErrorHandler handler) noexcept;
// Hands the record's text to the handler; with none set the record is dropped.
void ReportToHandler(const CQualifiedError& error);

} // namespace Varnholt::KivoApi
