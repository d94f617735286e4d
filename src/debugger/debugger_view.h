// The debugger page's drawing in the SDL window's page view.
#pragma once

// Makes the page view draw the debugger page's views and titles.
void DebuggerViewInstall();
