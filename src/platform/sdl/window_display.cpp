#include "platform/sdl/window_display.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/console.h"
#include "platform/console_font.h"
#include "platform/graphics.h"
#include "platform/line_editor.h"
#include "platform/program_end.h"
#include "platform/sdl/sdl_library.h"
#include "platform/signals.h"

namespace ddv {
namespace {

constexpr std::uint64_t kFrameMilliseconds = 16;  // about 60 frames a second
constexpr int kKeyPollMilliseconds = 20;          // how long a question waits for the window alone
constexpr int kPictureWidth = 640;                // 4:3, the shape of the original screen
constexpr int kPictureHeight = 480;

// The 16 PC colours as 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

[[noreturn]] void cannotOpen(const std::string& why) {
  errorStop("cannot open the waveform window: " + why);
}

[[noreturn]] void cannotOpen(const sdl::Library& sdl) { cannotOpen(sdl.GetError()); }

// Starts SDL's video on a real display only: left to itself SDL would fall back to an
// invisible off-screen driver. A driver named in SDL_VIDEODRIVER is taken as given.
void startVideo(const sdl::Library& sdl) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string drivers;
  if (x11 != nullptr && *x11 != '\0') drivers += "x11,";
  if (wayland != nullptr && *wayland != '\0') drivers += "wayland,";
  drivers += "KMSDRM";  // the Linux console's own graphics
  sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) return;
  if (drivers == "KMSDRM") cannotOpen("no display (DISPLAY is not set)");
  cannotOpen(std::string("cannot reach the display ") + (x11 != nullptr ? x11 : wayland) + ": " +
             sdl.GetError());
}

[[noreturn]] void windowClosed() { throw ProgramEnd{kExitNothing, "window closed; nothing saved"}; }

// Ctrl-C in the window interrupts the program as it does at the terminal: through the
// program's own signal handler, which ends it cleanly.
bool isInterruptKey(const SDL_Keysym& key) {
  return key.sym == SDLK_c && (key.mod & KMOD_CTRL) != 0;
}

// The keys that edit a line, as the byte a terminal sends for them; printable characters
// come as text input events.
std::optional<unsigned char> editingKey(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_BACKSPACE:
      return LineEditor::kBackspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return LineEditor::kEnter;
    default:
      return std::nullopt;
  }
}

// Text input events only while a question waits, so keys typed during the scan are dropped.
struct TextInput {
  explicit TextInput(const sdl::Library& library) : sdl(library) { sdl.StartTextInput(); }
  ~TextInput() { sdl.StopTextInput(); }
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  const sdl::Library& sdl;
};

}  // namespace

WindowDisplay::WindowDisplay(std::unique_ptr<Display> text, bool answerInWindow)
    : text_(std::move(text)), answerInWindow_(answerInWindow) {}

WindowDisplay::~WindowDisplay() { close(); }

void WindowDisplay::enterGraphics(Screen screen) {
  text_->enterGraphics(screen);
  open();
  present(screen, false);
}

void WindowDisplay::open() {
  // SDL is loaded here, when the view is asked for, and not before: a run without the
  // view never loads it.
  if (!sdl_) sdl_ = std::make_unique<sdl::Library>(sdl::load("cannot open the waveform window"));
  // Ctrl-C and SIGTERM stay with the program's own handlers, which end it cleanly.
  sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Whole pixels: every colour on screen is one of the 16.
  sdl_->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  startVideo(*sdl_);
  videoStarted_ = true;
  int scale = 1;
  SDL_Rect usable;
  if (sdl_->GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min(usable.w / kPictureWidth, usable.h / kPictureHeight));
  }
  window_ = sdl_->CreateWindow("deduvidiro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kPictureWidth * scale, kPictureHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) cannotOpen(*sdl_);
  renderer_ = sdl_->CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) cannotOpen(*sdl_);
  if (sdl_->RenderSetLogicalSize(renderer_, kPictureWidth, kPictureHeight) != 0) cannotOpen(*sdl_);
  texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kGraphicsWidth, kGraphicsHeight);
  if (texture_ == nullptr) cannotOpen(*sdl_);
  sdl_->StopTextInput();
}

void WindowDisplay::close() {
  if (!sdl_) return;
  if (texture_ != nullptr) sdl_->DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_->DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_->DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (videoStarted_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
}

void WindowDisplay::takeEvents() {
  SDL_Event event;
  while (sdl_->PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) windowClosed();
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      windowClosed();
    }
    if (event.type == SDL_WINDOWEVENT) exposed_ = true;
    if (event.type == SDL_KEYDOWN && isInterruptKey(event.key.keysym)) std::raise(SIGINT);
  }
}

void WindowDisplay::present(Screen screen, bool withCursor) {
  void* target = nullptr;
  int pitch = 0;
  if (sdl_->LockTexture(texture_, nullptr, &target, &pitch) != 0) {
    errorStop(std::string("cannot draw the waveform window: ") + sdl_->GetError());
  }
  const Graphics::Pixels& pixels = screen.graphics.pixels();
  for (int y = 0; y < kGraphicsHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + y * pitch);
    const std::uint8_t* from = &pixels[static_cast<std::size_t>(y * kGraphicsWidth)];
    for (int x = 0; x < kGraphicsWidth; ++x) row[x] = 0xFF000000u | kPalette[from[x] & 15];
  }
  // The cursor of a question: the two bottom pixel rows of its cell, in the text colour.
  const Console& con = screen.console;
  if (withCursor && con.column() <= kColumns) {
    const int left = (con.column() - 1) * kGlyphWidth;
    for (int y = con.row() * kGlyphHeight - 2; y < con.row() * kGlyphHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + y * pitch);
      std::fill(row + left, row + left + kGlyphWidth, 0xFF000000u | kPalette[con.colour() & 15]);
    }
  }
  sdl_->UnlockTexture(texture_);
  sdl_->SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl_->RenderClear(renderer_);
  sdl_->RenderCopy(renderer_, texture_, nullptr, nullptr);
  sdl_->RenderPresent(renderer_);
  lastFrame_ = sdl_->GetTicks64();
  shownChanges_ = screen.graphics.changes();
  exposed_ = false;
}

void WindowDisplay::refresh(Screen screen) {
  text_->refresh(screen);
  if (window_ == nullptr) return;
  if (sdl_->GetTicks64() - lastFrame_ < kFrameMilliseconds) return;
  takeEvents();
  if (exposed_ || screen.graphics.changes() != shownChanges_) {
    present(screen, false);
  } else {
    lastFrame_ = sdl_->GetTicks64();
  }
}

std::optional<std::string> WindowDisplay::readLine(Screen screen, std::size_t maxLength) {
  if (window_ == nullptr) return text_->readLine(screen, maxLength);
  if (answerInWindow_) return readInWindow(screen, maxLength);
  present(screen, false);
  std::optional<std::string> line = text_->readLine(screen, maxLength);
  takeEvents();  // a window closed during the wait ends the program now
  return line;
}

std::optional<std::string> WindowDisplay::readInWindow(Screen screen, std::size_t maxLength) {
  present(screen, true);
  // An Enter pressed during the scan must not answer the question.
  sdl_->PumpEvents();
  sdl_->FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
  TextInput textInput(*sdl_);
  // The terminal's own line editor, fed with the window's keys: both show the same row.
  using Step = LineEditor::Step;
  LineEditor editor(screen.console, maxLength);
  for (;;) {
    // The interrupt flag is looked at between events; the caller then ends the program.
    if (interruptRequested()) return std::nullopt;
    text_->refresh(screen);  // the terminal, if any, mirrors the screen and the typing
    // Keys typed at the terminal the program was started from answer too: whichever comes
    // first. The window is looked at often enough that typing there shows at once.
    const std::uint64_t before = screen.console.changes();
    const Step typed = text_->feedTypedKeys(editor);
    if (typed == Step::kLineDone) return editor.text();
    if (typed == Step::kInputEnded) return std::nullopt;
    if (screen.console.changes() != before) present(screen, true);
    SDL_Event event;
    if (sdl_->WaitEventTimeout(&event, kKeyPollMilliseconds) == 0) continue;
    Step step = Step::kMore;
    do {
      switch (event.type) {
        case SDL_QUIT:
          windowClosed();
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) windowClosed();
          break;
        case SDL_TEXTINPUT:
          // Characters only: the editing keys come as key events.
          for (const char* c = event.text.text; *c != '\0' && step == Step::kMore; ++c) {
            if (*c >= ' ' && *c <= '~') step = editor.feed(static_cast<unsigned char>(*c));
          }
          break;
        case SDL_KEYDOWN:
          if (isInterruptKey(event.key.keysym)) std::raise(SIGINT);
          if (const std::optional<unsigned char> key = editingKey(event.key.keysym)) {
            step = editor.feed(*key);
          }
          break;
        default:
          break;
      }
    } while (step == Step::kMore && sdl_->PollEvent(&event) != 0);
    present(screen, step == Step::kMore);
    if (step == Step::kLineDone) return editor.text();
    if (step == Step::kInputEnded) return std::nullopt;
  }
}

void WindowDisplay::finish(Screen screen) {
  try {
    if (window_ != nullptr) present(screen, false);
  } catch (const ProgramEnd&) {
    // The program is ending already; the text display still leaves the final screen.
  }
  close();
  text_->finish(screen);
}

}  // namespace ddv
