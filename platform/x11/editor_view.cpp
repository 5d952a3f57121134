// The Linux editor view: a child X11 window of the host's window, painted
// off-screen with cairo at the host's content scale and copied in one step.
// The window is an XEmbed client, so hosts that embed through XEmbed take it,
// and hosts that do not are asked for nothing. Its repaint timer, its X
// connection and its zenity dialogs all run through the host's run loop.

#include "editor_view.h"

#include <cairo.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cairo_canvas.h"
#include "content_scale.h"
#include "editor.h"
#include "geometry.h"
#include "panel_notice.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"
#include "run_loop_handlers.h"
#include "utility_plugin.h"
#include "zenity_dialogs.h"

// Last: Xlib's macros (None, Status, Bool) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

namespace korvalest::plugins {

namespace {

using Steinberg::FIDString;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::Linux::IRunLoop;

// cairo's pixel library sets itself up in memory that it never frees each
// time it is loaded: a host that loads and unloads the module (a plug-in
// scan) would lose that memory every time. Loaded once, it stays.
const bool pixelLibraryKept = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

constexpr char kPlatformType[] = "X11EmbedWindowID";
// About 30 refreshes a second; each repaints only what changed.
constexpr Steinberg::Linux::TimerInterval kRefreshPeriodMs = 33;
constexpr char kWindowTitle[] = "KORVALEST";
// A second left press within this time and distance is a double-click.
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;
constexpr char kWindowClassName[] = "KorvalestUtilityRackEditor";

// freedesktop XEmbed: the protocol version we speak, the flag that asks the
// embedder to map us, and the embedder's messages we act on.
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;
enum XEmbedMessage : long {
    kEmbeddedNotify = 0,
    kWindowActivate = 1,
    kWindowDeactivate = 2,
    kFocusIn = 4,
    kFocusOut = 5,
    kModalityOn = 10,
    kModalityOff = 11,
};

// Xlib reports errors through one process-wide handler whose default ends
// the process. Every call of ours that sends requests runs inside a trap:
// it catches errors until the requests have been answered, then puts the
// previous handler back. All of this runs on the host's UI thread.
unsigned trappedErrors = 0;

int countError(Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

class ErrorTrap {
public:
    // Syncs the display in *slot at the end, unless it was closed meanwhile.
    explicit ErrorTrap(Display* const* slot) : slot(slot), start(trappedErrors)
    {
        previous = XSetErrorHandler(countError);
    }
    ~ErrorTrap()
    {
        if (*slot)
            XSync(*slot, False);
        XSetErrorHandler(previous);
    }
    bool failed()
    {
        if (*slot)
            XSync(*slot, False);
        return trappedErrors != start;
    }

private:
    Display* const* slot;
    unsigned start;
    XErrorHandler previous;
};

class View : public Steinberg::CPluginView,
             public Steinberg::IPlugViewContentScaleSupport,
             private EditorPlatform {
public:
    explicit View(UtilityPlugin& owner) : plugin(&owner), editor(owner, *this)
    {
        plugin->addRef();
        setRect(scaledSize());
        xEvents = new FdHandler<View>(*this, &View::onXEvents);
        dialogEvents = new FdHandler<View>(*this, &View::onDialogOutput);
        timer = new TimerHandler<View>(*this, &View::onTimer);
    }

    ~View() override
    {
        detach();
        // The host may still hold the handlers; they must not reach the view.
        xEvents->disconnect();
        dialogEvents->disconnect();
        timer->disconnect();
        xEvents->release();
        dialogEvents->release();
        timer->release();
        plugin->release();
    }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override;

    tresult PLUGIN_API removed() override
    {
        detach();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return kResultFalse; }
    tresult PLUGIN_API onFocus(Steinberg::TBool) override { return kResultFalse; }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return kResultFalse; }
    // The panel scales; it is not laid out again (canResize stays false).
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override
    {
        applyScale(clampContentScale(factor));
        return kResultTrue;
    }
    // Kept counted for as long as the host says: the run loop comes from it.
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return CPluginView::setFrame(newFrame);
    }

    OBJ_METHODS(View, CPluginView)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(CPluginView)
    REFCOUNT_METHODS(CPluginView)

private:
    Steinberg::ViewRect scaledSize() const
    {
        return Steinberg::ViewRect(0, 0, scaledPanelWidth(scale), scaledPanelHeight(scale));
    }
    void applyScale(double wanted);
    // Window size, size hints and off-screen image at the current scale.
    bool sizeWindow();
    void handleXEmbed(long message, long detail);
    // The embedder's modality (a dialog of the host's) blocks input as ours do.
    bool modal() const { return dialog.running() || notice.has_value() || embedderModal; }

    // Undoes attached: dialog, run-loop registrations, window, connection.
    void detach();
    void onXEvents();
    void onTimer();
    void onDialogOutput();
    void handleEvent(const XEvent& event);
    void paint();
    // The live elements alone, into the kept image, and that part of it to the window.
    void paintLive();
    void paintIfDirty()
    {
        if (dirty || (liveDirty && (!painted || notice)))
            paint();
        else if (liveDirty)
            paintLive();
    }
    bool startDialogChild(const std::vector<std::string>& arguments, bool chooser);

    // EditorPlatform
    void invalidate() override { dirty = true; }
    void captureMouse() override
    {
        if (!window)
            return;
        ErrorTrap trap(&display);
        grabbed = XGrabPointer(display, window, False, ButtonReleaseMask | Button1MotionMask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime)
            == GrabSuccess;
    }
    bool chooseFilePath(FileChooser chooser, std::wstring& path) override;
    void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool windowAlive() const override { return window != 0; }

    UtilityPlugin* plugin;
    Steinberg::IPtr<Steinberg::IPlugFrame> frame;
    Steinberg::IPtr<IRunLoop> runLoop; // while attached
    Display* display = nullptr;        // our own connection, while attached
    ::Window window = 0;
    cairo_surface_t* windowSurface = nullptr;
    cairo_surface_t* buffer = nullptr; // the off-screen image, the panel at scale
    double scale = kMinContentScale;
    Atom xembedAtom = 0;
    ::Window embedder = 0; // the XEmbed embedder, once it has told us
    bool embedderActive = false;
    bool embedderFocus = false;
    bool embedderModal = false;
    FdHandler<View>* xEvents = nullptr;
    FdHandler<View>* dialogEvents = nullptr;
    TimerHandler<View>* timer = nullptr;
    bool xEventsRegistered = false;
    bool timerRegistered = false;
    bool dirty = false;
    bool liveDirty = false;
    bool painted = false; // the image holds a whole panel at the current scale
    bool grabbed = false;
    // The last left press, to tell a double-click.
    Time lastPressTime = 0;
    int lastPressX = 0, lastPressY = 0;
    bool lastPressDouble = true; // the first press is never the second of a pair
    DialogChild dialog;
    bool dialogIsChooser = false;
    FileChooser dialogChooser = FileChooser::OpenExisting;
    std::optional<PanelNotice> notice;
    Editor editor; // stripPage and the drag state
};

tresult PLUGIN_API View::attached(void* parent, FIDString type)
{
    const auto parentWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));
    if (display || !parentWindow || !type || std::strcmp(type, kPlatformType) != 0 || !frame)
        return kResultFalse;
    Steinberg::FUnknownPtr<IRunLoop> loop(frame);
    if (!loop)
        return kResultFalse;
    Display* connection = XOpenDisplay(nullptr);
    if (!connection)
        return kResultFalse;
    display = connection;
    bool created = false;
    {
        ErrorTrap trap(&display);
        XWindowAttributes parentAttributes{};
        if (XGetWindowAttributes(display, parentWindow, &parentAttributes) && !trap.failed()) {
            // Made at the root and handed over complete: an XEmbed embedder
            // reads _XEMBED_INFO the moment the window becomes its child.
            const ::Window root = RootWindowOfScreen(parentAttributes.screen);
            XSetWindowAttributes attributes{};
            attributes.background_pixmap = None; // the paint covers every pixel
            attributes.override_redirect = True; // never a window manager's, even for a moment
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask
                | StructureNotifyMask;
            window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(scaledPanelWidth(scale)),
                                   static_cast<unsigned>(scaledPanelHeight(scale)), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
            if (window && !trap.failed()) {
                XStoreName(display, window, kWindowTitle);
                XClassHint hint{const_cast<char*>(kWindowClassName), const_cast<char*>(kWindowClassName)};
                XSetClassHint(display, window, &hint);
                const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
                xembedAtom = XInternAtom(display, "_XEMBED", False);
                const long infoValue[2] = {kXEmbedVersion, kXEmbedMapped};
                XChangeProperty(display, window, info, info, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(infoValue), 2);
                windowSurface = cairo_xlib_surface_create(display, window, DefaultVisualOfScreen(parentAttributes.screen),
                                                          scaledPanelWidth(scale), scaledPanelHeight(scale));
                created = cairo_surface_status(windowSurface) == CAIRO_STATUS_SUCCESS && sizeWindow()
                    && !trap.failed();
                if (created) {
                    XReparentWindow(display, window, parentWindow, 0, 0);
                    created = !trap.failed();
                }
            }
        }
    }
    if (created) {
        runLoop = loop;
        xEventsRegistered = runLoop->registerEventHandler(xEvents, ConnectionNumber(display)) == kResultOk;
        timerRegistered = xEventsRegistered && runLoop->registerTimer(timer, kRefreshPeriodMs) == kResultOk;
        created = timerRegistered;
    }
    if (!created) {
        detach();
        return kResultFalse;
    }
    {
        ErrorTrap trap(&display);
        XMapWindow(display, window);
    }
    systemWindow = parent;
    dirty = true;
    return kResultOk;
}

bool View::sizeWindow()
{
    const int32_t width = scaledPanelWidth(scale), height = scaledPanelHeight(scale);
    // An XEmbed embedder sizes its client from these.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize | PBaseSize;
    hints.min_width = hints.max_width = hints.base_width = width;
    hints.min_height = hints.max_height = hints.base_height = height;
    XSetWMNormalHints(display, window, &hints);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    cairo_xlib_surface_set_size(windowSurface, width, height);
    if (buffer)
        cairo_surface_destroy(buffer);
    buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    painted = false;
    return cairo_surface_status(buffer) == CAIRO_STATUS_SUCCESS;
}

void View::applyScale(double wanted)
{
    if (wanted == scale)
        return;
    scale = wanted;
    Steinberg::ViewRect size = scaledSize();
    setRect(size);
    if (!window || !windowSurface)
        return;
    // The host may answer resizeView with onSize, or anything else, meanwhile.
    addRef();
    {
        ErrorTrap trap(&display);
        if (!sizeWindow()) {
            cairo_surface_destroy(buffer);
            buffer = nullptr; // nothing is painted until a size works
        }
    }
    if (frame)
        frame->resizeView(this, &size);
    dirty = true;
    if (display) {
        ErrorTrap trap(&display);
        paintIfDirty();
    }
    release();
}

void View::detach()
{
    if (dialog.running() || dialog.output >= 0) {
        if (runLoop)
            runLoop->unregisterEventHandler(dialogEvents);
        stopDialog(dialog);
    }
    notice.reset();
    if (runLoop) {
        if (timerRegistered)
            runLoop->unregisterTimer(timer);
        if (xEventsRegistered)
            runLoop->unregisterEventHandler(xEvents);
    }
    timerRegistered = xEventsRegistered = false;
    runLoop = nullptr;
    editor.endDrag();
    embedder = 0;
    embedderActive = embedderFocus = embedderModal = false;
    if (!display)
        return;
    {
        ErrorTrap trap(&display);
        if (windowSurface)
            cairo_surface_destroy(windowSurface);
        if (grabbed)
            XUngrabPointer(display, CurrentTime);
        if (window)
            XDestroyWindow(display, window);
    }
    if (buffer)
        cairo_surface_destroy(buffer);
    windowSurface = buffer = nullptr;
    window = 0;
    grabbed = false;
    Display* closing = display;
    display = nullptr; // tells traps further out not to sync a closed connection
    XCloseDisplay(closing);
    systemWindow = nullptr;
}

void View::onXEvents()
{
    // A host may call this continuously: with nothing to read and nothing
    // to paint it returns without a request, let alone a round trip.
    if (!display || (!dirty && !liveDirty && XEventsQueued(display, QueuedAfterReading) == 0))
        return;
    // A press may reach the host (edits, the component handler), which may
    // remove and release the view meanwhile.
    addRef();
    {
        ErrorTrap trap(&display);
        while (display && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handleEvent(event);
        }
        paintIfDirty();
    }
    release();
}

void View::onTimer()
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    switch (editor.tick(now)) {
    case Editor::Refresh::Full: dirty = true; break;
    case Editor::Refresh::Live: liveDirty = true; break;
    case Editor::Refresh::Idle: break;
    }
    onXEvents();
}

void View::handleEvent(const XEvent& event)
{
    switch (event.type) {
    case Expose:
        if (event.xexpose.window == window)
            dirty = true;
        break;
    case ButtonPress: {
        if (event.xbutton.window != window)
            break;
        const int32_t x = panelCoordinate(event.xbutton.x, scale), y = panelCoordinate(event.xbutton.y, scale);
        const bool shift = (event.xbutton.state & ShiftMask) != 0;
        if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
            if (!modal() && !notice) {
                editor.onWheel(x, y, event.xbutton.button == Button4 ? 1.0 : -1.0, shift);
                dirty = true;
            }
            break;
        }
        if (event.xbutton.button != Button1)
            break;
        // X has no double-click: a second press soon after, near the first, is one.
        const bool doubleClick = !lastPressDouble && event.xbutton.time - lastPressTime <= kDoubleClickMs
            && std::abs(event.xbutton.x - lastPressX) <= kDoubleClickSlop
            && std::abs(event.xbutton.y - lastPressY) <= kDoubleClickSlop;
        lastPressTime = event.xbutton.time;
        lastPressX = event.xbutton.x;
        lastPressY = event.xbutton.y;
        lastPressDouble = doubleClick;
        if (notice && !dialog.running()) {
            notice.reset(); // the click closes the box and does nothing else
            dirty = true;
        } else if (!modal()) {
            if (doubleClick)
                editor.onDoubleClick(x, y);
            else
                editor.onMouseDown(x, y, shift);
        }
        break;
    }
    case MotionNotify:
        if (event.xmotion.window == window && (event.xmotion.state & Button1Mask) && !modal())
            editor.onDrag(panelCoordinate(event.xmotion.x, scale), panelCoordinate(event.xmotion.y, scale),
                          (event.xmotion.state & ShiftMask) != 0);
        break;
    case ClientMessage:
        if (event.xclient.window == window && event.xclient.message_type == xembedAtom && xembedAtom
            && event.xclient.format == 32)
            handleXEmbed(event.xclient.data.l[1], event.xclient.data.l[3]);
        break;
    case ButtonRelease:
        if (event.xbutton.button != Button1)
            break;
        editor.endDrag();
        if (grabbed && display)
            XUngrabPointer(display, CurrentTime);
        grabbed = false;
        break;
    case DestroyNotify:
        // The host destroyed its window, and ours with it, before removing
        // the view: nothing may be drawn there any more.
        if (event.xdestroywindow.window == window) {
            if (windowSurface)
                cairo_surface_destroy(windowSurface);
            windowSurface = nullptr;
            window = 0;
            editor.endDrag();
        }
        break;
    default: break;
    }
}

void View::handleXEmbed(long message, long detail)
{
    switch (message) {
    case kEmbeddedNotify: embedder = static_cast<::Window>(detail); break;
    case kWindowActivate: embedderActive = true; break;
    case kWindowDeactivate: embedderActive = false; break;
    // The panel takes no keys: focus is only noted.
    case kFocusIn: embedderFocus = true; break;
    case kFocusOut: embedderFocus = false; break;
    case kModalityOn:
        embedderModal = true;
        editor.endDrag();
        break;
    case kModalityOff: embedderModal = false; break;
    default: break;
    }
}

void View::paint()
{
    dirty = liveDirty = false;
    if (!window || !windowSurface || !buffer)
        return;
    painted = true;
    cairo_t* cr = cairo_create(buffer);
    {
        CairoCanvas canvas(cr, scale);
        editor.paint(canvas);
        if (notice)
            drawNotice(canvas, *notice);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
    cairo_t* out = cairo_create(windowSurface);
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(out, buffer, 0, 0);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(windowSurface);
    XFlush(display);
}

void View::paintLive()
{
    liveDirty = false;
    const Rect live = scaledRect(editor.liveBounds(), scale);
    if (!window || !windowSurface || !buffer || live.right <= live.left)
        return;
    cairo_t* cr = cairo_create(buffer);
    {
        CairoCanvas canvas(cr, scale);
        editor.paintLive(canvas);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
    // Each live element's area on its own: their union holds much that did not
    // change. Each is painted from a view of the image that covers only that
    // area: the image is opaque, so painting over copies it exactly, and no
    // clip or path is needed (cairo's xlib backend keeps some of a clip's
    // boxes for good).
    cairo_t* out = cairo_create(windowSurface);
    for (const Rect& area : editor.liveAreas()) {
        const Rect r = scaledRect(area, scale);
        cairo_surface_t* part = cairo_surface_create_for_rectangle(buffer, r.left, r.top, r.right - r.left,
                                                                   r.bottom - r.top);
        cairo_set_source_surface(out, part, r.left, r.top);
        cairo_paint(out);
        cairo_surface_destroy(part);
    }
    cairo_destroy(out);
    cairo_surface_flush(windowSurface);
    XFlush(display);
}

bool View::startDialogChild(const std::vector<std::string>& arguments, bool chooser)
{
    if (!runLoop || !startDialog(arguments, dialog))
        return false;
    if (runLoop->registerEventHandler(dialogEvents, dialog.output) != kResultOk) {
        stopDialog(dialog);
        return false;
    }
    dialogIsChooser = chooser;
    // The press that opened it may have started nothing else; no drag runs on.
    editor.endDrag();
    dirty = true;
    return true;
}

bool View::chooseFilePath(FileChooser chooser, std::wstring& /*path*/)
{
    // The chooser runs on its own; its path arrives in onDialogOutput.
    if (!window || modal())
        return false;
    if (!zenityAvailable()) {
        notice = PanelNotice{displayName(plugin->kind), kChooserNeedsZenity};
        dirty = true;
        return false;
    }
    if (startDialogChild(chooserArguments(chooser, window), true))
        dialogChooser = chooser;
    return false;
}

void View::showMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    if (!window || modal())
        return;
    // A box that cannot open as a window is still shown, in the panel.
    if (!zenityAvailable() || !startDialogChild(messageArguments(text, caption, icon, window), false)) {
        notice = PanelNotice{std::string(caption), std::string(text)};
        dirty = true;
    }
}

void View::onDialogOutput()
{
    if (!readDialogOutput(dialog))
        return; // more to come
    addRef();
    if (runLoop)
        runLoop->unregisterEventHandler(dialogEvents);
    const bool chooser = dialogIsChooser;
    const FileChooser kind = dialogChooser;
    const std::string output = std::move(dialog.text);
    dialog.text.clear();
    const int status = finishDialog(dialog);
    dirty = true;
    if (chooser && status == 0) {
        if (std::optional<std::wstring> path = chosenPath(output, kind)) {
            ErrorTrap trap(&display);
            editor.takeChosenFile(*path);
        }
    }
    if (display) {
        ErrorTrap trap(&display);
        paintIfDirty();
    }
    release();
}

} // namespace

Steinberg::IPlugView* createEditorView(UtilityPlugin& plugin)
{
    return new View(plugin);
}

} // namespace korvalest::plugins
