#include "host/sdl/sdl_dialogs.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cstdlib>
#include <cstring>

#include "host/sdl/sdl_display.h"

namespace {

MessageAnswer SdlMessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) {
    // Scripted runs of the windowed program (TAVRO_BATCH_MESSAGES=1) get the
    // headless answers: printed, default button, nobody has to click.
    const char* batch = std::getenv("TAVRO_BATCH_MESSAGES");
    if (batch && std::strcmp(batch, "1") == 0)
        return HeadlessDialogs.messageBox(text, caption, icon, buttons);
#ifdef __EMSCRIPTEN__
    // SDL has no message boxes in a browser: a message shows on the page, over
    // the picture; a question takes the browser's confirm box, which waits
    // for the answer as a message box does.
    if (buttons == MessageButtons::YesNo) {
        const int yes =
            EM_ASM_INT({ return confirm(UTF8ToString($0) + "\n\n" + UTF8ToString($1)) ? 1 : 0; },
                       caption.c_str(), text.c_str());
        return yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    EM_ASM(
        {
            if (typeof window != "undefined" && window.tavroShowMessage)
                window.tavroShowMessage(UTF8ToString($0), UTF8ToString($1));
        },
        caption.c_str(), text.c_str());
    (void)icon;
    return MessageAnswer::Ok;
#else
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == MessageIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
    if (icon == MessageIcon::Error) flags = SDL_MESSAGEBOX_ERROR;
    const SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2,
         "OK"},
    };
    const bool askYesNo = buttons == MessageButtons::YesNo;
    // The system's boxes keep each line whole however long: about 70
    // characters a line keep them on any screen.
    const std::string wrapped = WrapMessageText(text, 70);
    const SDL_MessageBoxData data = {flags,           SdlDisplayWindow(), caption.c_str(),
                                     wrapped.c_str(), askYesNo ? 2 : 1,   askYesNo ? yesNo : ok,
                                     nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // No way to show it: the default button, as the headless host answers.
        return askYesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    if (!askYesNo) return MessageAnswer::Ok;
    return pressed == 1 ? MessageAnswer::Yes : MessageAnswer::No;
#endif
}

bool SdlPumpEvents() { return !SdlDisplayPumpEvents(); }

}  // namespace

const HostDialogOps SdlDialogs = {"sdl", SdlMessageBox, SdlPumpEvents};
