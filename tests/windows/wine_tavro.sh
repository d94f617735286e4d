#!/usr/bin/env bash
# The Windows program under Wine, for the shared window-test steps:
# TAVRO_EXE names it.
exec "$(command -v wine || command -v wine64)" "$TAVRO_EXE" "$@"
