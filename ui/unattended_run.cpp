// A run with no window and no prompt: /quiet, and /list, which only reads.
// Every question of the run takes the answer that loses nothing (see
// ShowMessage); a password cannot be asked for, so an encrypted archive
// fails a quiet run that would need one.
#include "archive/walker.h"
#include "output/output_paths.h"
#include "startup/command_line.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/run_log.h"
#include "ui/front_end.h"

void RunUnattended() {
    bool listing = HasSwitch(SWITCH_LIST);
    SettleTargetFolder();
    if (!sfx.targetFolder[0] && !listing) {
        ShowMessage(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        return;
    }
    if (sfx.archiveEncrypted && !listing) {
        ShowMessage(GetMessageText(MSG_NO_PASSWORD), MB_OK | MB_ICONERROR);
        return;
    }
    sfx.bytesDone = sfx.bytesAtLastUpdate = sfx.meterShownPlusOne = 0;
    sfx.filesUnzipped = 0;
    int result = RunExtraction();
    sfx.exitStatus = ExitStatusOf(result);
    if (result == 0 && !listing) LogLine(RunSummary());
}
