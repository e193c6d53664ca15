#pragma once
// How the layers below the UI name a window.

// Stands for a window handle; the UI passes its widget pointer.
using TWindowHandle = void*;
