// The software renderer: hands each window's composed picture to the host, scaling the main
// window's picture itself when the window shows it at another size.
#pragma once

namespace vx {

struct Engine;
struct GameWindow;

// Presents one window after compositing: a hidden window is painted black once; a window
// whose screen layer has changes gets its picture transferred. Returns HaltFlag.
bool PresentGameWindow(Engine& engine, GameWindow& window);

// Transfers a window's picture to the host: unscaled when the window shows it at its own
// size, otherwise scaled into the scaled-picture buffer first.
void TransferGameWindow(Engine& engine, GameWindow& window);

} // namespace vx
