// The Linux editor view: a child X11 window of the host's window, painted
// off-screen with cairo and copied in one step. Its repaint timer, its X
// connection and its zenity dialogs all run through the host's run loop.

#include "editor_view.h"

#include <cairo.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "cairo_canvas.h"
#include "editor.h"
#include "geometry.h"
#include "panel_notice.h"
#include "pluginterfaces/base/smartpointer.h"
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
constexpr Steinberg::Linux::TimerInterval kRefreshPeriodMs = 100;
constexpr char kWindowTitle[] = "KORVALEST";
constexpr char kWindowClassName[] = "KorvalestUtilityRackEditor";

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

class View : public Steinberg::CPluginView, private EditorPlatform {
public:
    explicit View(UtilityPlugin& owner) : plugin(&owner), editor(owner, *this)
    {
        plugin->addRef();
        Steinberg::ViewRect size(0, 0, geometry::kEditorWidth, geometry::kEditorHeight);
        setRect(size);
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
    // Kept counted for as long as the host says: the run loop comes from it.
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return CPluginView::setFrame(newFrame);
    }

private:
    bool modal() const { return dialog.running() || notice.has_value(); }

    // Undoes attached: dialog, run-loop registrations, window, connection.
    void detach();
    void onXEvents();
    void onTimer();
    void onDialogOutput();
    void handleEvent(const XEvent& event);
    void paint();
    void paintIfDirty()
    {
        if (dirty)
            paint();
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
    cairo_surface_t* buffer = nullptr; // the off-screen 960 x 580 image
    FdHandler<View>* xEvents = nullptr;
    FdHandler<View>* dialogEvents = nullptr;
    TimerHandler<View>* timer = nullptr;
    bool xEventsRegistered = false;
    bool timerRegistered = false;
    bool dirty = false;
    bool grabbed = false;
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
            XSetWindowAttributes attributes{};
            attributes.background_pixmap = None; // the paint covers every pixel
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask
                | StructureNotifyMask;
            window = XCreateWindow(display, parentWindow, 0, 0, geometry::kEditorWidth, geometry::kEditorHeight, 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask,
                                   &attributes);
            if (window && !trap.failed()) {
                XStoreName(display, window, kWindowTitle);
                XClassHint hint{const_cast<char*>(kWindowClassName), const_cast<char*>(kWindowClassName)};
                XSetClassHint(display, window, &hint);
                windowSurface = cairo_xlib_surface_create(display, window, parentAttributes.visual,
                                                          geometry::kEditorWidth, geometry::kEditorHeight);
                buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, geometry::kEditorWidth,
                                                    geometry::kEditorHeight);
                created = cairo_surface_status(windowSurface) == CAIRO_STATUS_SUCCESS
                    && cairo_surface_status(buffer) == CAIRO_STATUS_SUCCESS && !trap.failed();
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
    if (!display)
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
    dirty = true;
    onXEvents();
}

void View::handleEvent(const XEvent& event)
{
    switch (event.type) {
    case Expose:
        if (event.xexpose.window == window)
            dirty = true;
        break;
    case ButtonPress:
        if (event.xbutton.window != window || event.xbutton.button != Button1)
            break;
        if (notice && !dialog.running()) {
            notice.reset(); // the click closes the box and does nothing else
            dirty = true;
        } else if (!modal()) {
            editor.onMouseDown(event.xbutton.x, event.xbutton.y);
        }
        break;
    case MotionNotify:
        if (event.xmotion.window == window && (event.xmotion.state & Button1Mask) && !modal())
            editor.onDrag(event.xmotion.x, event.xmotion.y);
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

void View::paint()
{
    dirty = false;
    if (!window || !windowSurface || !buffer)
        return;
    cairo_t* cr = cairo_create(buffer);
    {
        CairoCanvas canvas(cr);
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
