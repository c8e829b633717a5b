// A field of a display's status bar.
#include "StatusLabel.h"

CStatusLabel::~CStatusLabel() = default;
