// The one instance of the process-wide state record.
#include "core/sfx_context.h"

SfxContext sfx;
