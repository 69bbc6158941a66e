// The one instance of the process-wide state record.
#include "core/sfx_context.h"

#if defined(_WIN32) && defined(__i386__)
static SfxContext sfxRecord;
char* SfxRecordPoint() { return (char*)&sfxRecord.input; }
#else
SfxContext sfx;
#endif
