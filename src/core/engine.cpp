// Creating and destroying the Engine record's subsystem records.
#include "core/engine.h"

#include "desktop/desktop_state.h"
#include "desktop/menu_system.h"
#include "devtools/compiler_link_state.h"
#include "display/renderer_state.h"
#include "layers/image_effects_state.h"
#include "layers/text_system.h"
#include "sound/movie_state.h"
#include "sound/sound_system.h"

namespace vx {

// Every subsystem record is created here, which keeps the Engine's pointers non-null for its whole
// life; platform is held by reference, so the host must outlive the Engine.
Engine::Engine(Platform& host)
    : platform(host), text(std::make_unique<TextSystem>()), sound(std::make_unique<SoundSystem>()),
      movie(std::make_unique<MovieState>()), image_effects(std::make_unique<ImageEffectState>()),
      renderer(std::make_unique<RendererState>()), desktop(std::make_unique<DesktopState>()),
      menus(std::make_unique<MenuSystem>()), compiler_link(std::make_unique<CompilerLinkState>()) {}

// Defined here, where the subsystem types are complete, because each unique_ptr's deleter needs
// the full type and the header only declares them.
Engine::~Engine() = default;

} // namespace vx
