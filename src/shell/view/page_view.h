// The view that draws the menu bar and the pages over the picture in the SDL
// window and turns the user's clicks into their messages.
#pragma once

union SDL_Event;
struct SDL_Window;

bool PageViewInit(SDL_Window* window, void* glContext);
void PageViewShutdown();
void PageViewEvent(const SDL_Event& event);
void PageViewDraw();

// A page that draws some of its controls itself (owner-drawn areas, titles)
// and takes the keyboard: the painter is called inside the page's window for
// each control, hidden ones too, and returns true when it drew that control. Keys
// pressed over such a page reach it as Notify(NotifyKey, virtual-key code).
struct Page;
struct Control;
using PagePainter = bool (*)(Page& page, Control& control);
void PageViewSetPainter(int dialogId, PagePainter painter);
