/* boxdemo: a stand-in for the self-extractor's message boxes, used to test
   the wine harness itself.  It shows one message box with the caption
   "Arcova Self-Extractor" and exits with the button's id as its exit code.

   boxdemo [ok|okcancel|yesno|yesnocancel] [text]                         */
#include <windows.h>
#include <string.h>

static const struct { const char *name; UINT style; } kButtonSets[] = {
  { "ok",          MB_OK },
  { "okcancel",    MB_OKCANCEL },
  { "yesno",       MB_YESNO },
  { "yesnocancel", MB_YESNOCANCEL },
};

int main(int argc, char **argv)
{
  UINT style = MB_OK;
  const char *text = argc > 2 ? argv[2] : "Hello from boxdemo";
  if (argc > 1)
    for (unsigned i = 0; i < sizeof kButtonSets / sizeof kButtonSets[0]; i++)
      if (strcmp(argv[1], kButtonSets[i].name) == 0)
        style = kButtonSets[i].style;
  return MessageBoxA(NULL, text, "Arcova Self-Extractor", style | MB_ICONINFORMATION);
}
