// The view that draws the menu bar and the pages over the picture in the SDL
// window and turns the user's clicks into their messages.
#pragma once

union SDL_Event;
struct SDL_Window;

bool PageViewInit(SDL_Window* window, void* glContext);
void PageViewShutdown();
void PageViewEvent(const SDL_Event& event);
void PageViewDraw();
