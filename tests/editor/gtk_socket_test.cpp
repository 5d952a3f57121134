// The Linux editor embedded by a real XEmbed embedder: GTK 3's GtkSocket, the
// implementation XEmbed hosts use, on a private Xvfb. The socket must see our
// window as its client; the panel must look exactly like its snapshot, take
// clicks, survive GTK's focus and modality messages, and leave cleanly.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../audiofile/temp_dir.h"
#include "../entry/bundles.h"
#include "component_handler.h"
#include "module_loader.h"
#include "plugin_instance.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "run_loop.h"
#include "xvfb_server.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;
using testhost::EditRecord;
using testhost::LoadedModule;
using testhost::PlugFrame;
using testhost::PluginInstance;
using testhost::RecordingComponentHandler;
using testhost::RunLoop;
using Performs = std::vector<std::pair<Vst::ParamID, double>>;

::testing::Environment* const server = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);

// GTK's main loop and the view's run loop, turn by turn.
void spin(RunLoop& loop, std::chrono::milliseconds duration)
{
    // The loop body runs at least once even for a zero duration: it drains every pending GTK
    // event, then gives the view's run loop a 5 ms slice. Alternating like this lets the socket's
    // side and the editor's side of each XEmbed exchange both make progress within one wait.
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        loop.runFor(5ms);
    } while (std::chrono::steady_clock::now() < end);
}

// A GTK toplevel at the screen's origin holding a GtkSocket, counting its plug-added and
// plug-removed signals so a test can check that the client joined and left exactly once.
struct Embedder {
    Embedder()
    {
        // The function-local static runs GTK's initialisation once per process, so the Embedder
        // built for the second scale reuses it; NO_AT_BRIDGE is set first so GTK skips the
        // accessibility bridge.
        static const bool started = [] {
            setenv("NO_AT_BRIDGE", "1", 1);
            return gtk_init_check(nullptr, nullptr);
        }();
        // EXPECT rather than ASSERT, because a constructor cannot return early; a failed start
        // still goes on to create the widgets.
        EXPECT_TRUE(started);
        toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(toplevel), 0, 0);
        socket = gtk_socket_new();
        gtk_container_add(GTK_CONTAINER(toplevel), socket);
        // The unary plus turns each capture-less lambda into a plain function pointer that
        // G_CALLBACK can cast; this Embedder is passed as the user data.
        g_signal_connect(socket, "plug-added", G_CALLBACK(+[](GtkSocket*, gpointer self) {
                             ++static_cast<Embedder*>(self)->added;
                         }),
                         this);
        // TRUE keeps the socket for another client.
        g_signal_connect(socket, "plug-removed", G_CALLBACK(+[](GtkSocket*, gpointer self) -> gboolean {
                             ++static_cast<Embedder*>(self)->removed;
                             return TRUE;
                         }),
                         this);
        // The toplevel is shown and its events are drained before returning, so the socket's
        // window exists on the server before the editor is attached to it.
        gtk_widget_show_all(toplevel);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
    ~Embedder()
    {
        // Draining after destroying the toplevel lets its destruction finish before the next
        // scale's Embedder is built.
        gtk_widget_destroy(toplevel);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
    Window id() const { return gtk_socket_get_id(GTK_SOCKET(socket)); }
    // Returns 0 while no client is embedded; after removal the test checks for this.
    Window plug() const
    {
        GdkWindow* w = gtk_socket_get_plug_window(GTK_SOCKET(socket));
        return w ? GDK_WINDOW_XID(w) : 0;
    }
    GtkWidget* toplevel;
    GtkWidget* socket;
    int added = 0;
    int removed = 0;
};

// Loads the bundle, initialises the plugin, and creates the view with a frame tied to this
// object's run loop. The destructor undoes this in reverse order, and it calls removed() even when
// a test has already called it.
struct Editor {
    explicit Editor(const char* module) : module(LoadedModule::load(tests::bundlePath(module)))
    {
        plugin = std::make_unique<PluginInstance>(this->module->factory());
        EXPECT_EQ(plugin->initialize(), kResultOk);
        plugin->controller->setComponentHandler(&handler);
        view = plugin->controller->createView("editor");
        view->setFrame(&frame);
    }
    ~Editor()
    {
        view->removed();
        view->setFrame(nullptr);
        view->release();
        plugin->controller->setComponentHandler(nullptr);
        plugin->terminate();
    }
    // Keeps only the Perform records, in order, as (id, value) pairs, then clears every recorded
    // edit, so each call sees only what happened since the previous one.
    Performs performs()
    {
        Performs out;
        for (const EditRecord& e : handler.edits)
            if (e.kind == EditRecord::Kind::Perform)
                out.emplace_back(e.id, e.value);
        handler.edits.clear();
        return out;
    }
    std::unique_ptr<LoadedModule> module;
    std::unique_ptr<PluginInstance> plugin;
    RecordingComponentHandler handler;
    RunLoop loop;
    // The loop is declared before the frame, so it is constructed first and outlives the frame
    // that points to it.
    PlugFrame frame{&loop};
    IPlugView* view = nullptr;
};

// The window's pixels, and a PNG's, as 0xRRGGBB.
std::vector<uint32_t> grab(Window w, int width, int height)
{
    // Returns an empty vector when the image cannot be read. Each pixel is masked to its low 24
    // bits so the comparison with the PNG ignores the top byte.
    std::vector<uint32_t> out;
    XImage* image = XGetImage(xvfb::display, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
}

std::vector<uint32_t> readPng(const std::filesystem::path& file, int width, int height)
{
    std::vector<uint32_t> out;
    // Returns an empty vector on a load error or on a size mismatch, so the single emptiness check
    // below catches both cases. Each pixel is read as a native-order 32-bit word, the layout of
    // cairo's image surfaces, and masked to drop its alpha.
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(image) == width
        && cairo_image_surface_get_height(image) == height) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                out.push_back(p & 0xFFFFFFu);
            }
    }
    cairo_surface_destroy(image);
    return out;
}

void click(Editor& e, Window plug, int x, int y)
{
    Display* d = xvfb::display;
    int rootX = 0, rootY = 0;
    Window ignored = 0;
    // XTest moves the pointer in root coordinates, so the plug-local point is translated to the
    // root first; a screen of -1 means the current screen. XSync makes sure the server has the
    // press and release before spin lets the editor handle the click.
    XTranslateCoordinates(d, plug, DefaultRootWindow(d), x, y, &rootX, &rootY, &ignored);
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    spin(e.loop, 80ms);
}

// An XEmbed message from the embedder's side, as GtkSocket sends them.
void sendXEmbed(Window plug, long message)
{
    Display* d = xvfb::display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = plug;
    // This follows the XEmbed client-message layout: format 32, a timestamp in l[0], and the
    // message number in l[1]. With no event mask, the event goes to the client that created the
    // plug window, which is the editor.
    event.xclient.message_type = XInternAtom(d, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    XSendEvent(d, plug, False, NoEventMask, &event);
    XSync(d, False);
}

TEST(GtkSocket, EmbedsThePanelAsAnXEmbedClient)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // At 2.0 the panel is 1920 x 1160.
        const int width = static_cast<int>(std::lround(960 * scale)), height = static_cast<int>(std::lround(580 * scale));
        testing::TempDir work;
        const std::filesystem::path png = work.native("summing.png");
        const std::string command = std::string(KORVALEST_HOST) + " snapshot --kind summing --scale "
            + std::to_string(scale) + " --out " + png.string();
        // The host tool writes the expected picture for this scale; a nonzero exit stops this
        // scale at once.
        ASSERT_EQ(std::system(command.c_str()), 0);

        Embedder embedder;
        Editor e("KorvalestSumming");
        // The scale is set before attaching, so the editor's window is created at the scaled size
        // that the checks below expect.
        FUnknownPtr<IPlugViewContentScaleSupport>(e.view)->setContentScaleFactor(static_cast<float>(scale));
        ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(embedder.id()), "X11EmbedWindowID"), kResultOk);
        spin(e.loop, 300ms);

        // GtkSocket took our window as its client and sized itself to it.
        EXPECT_EQ(embedder.added, 1);
        const Window plug = embedder.plug();
        ASSERT_NE(plug, 0u);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* info = nullptr;
        // The XEmbed info property holds two values, the protocol version and the flags, and Xlib
        // hands format-32 data back as longs.
        ASSERT_EQ(XGetWindowProperty(xvfb::display, plug, XInternAtom(xvfb::display, "_XEMBED_INFO", False), 0, 2,
                                     False, AnyPropertyType, &type, &format, &count, &after, &info),
                  Success);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(reinterpret_cast<long*>(info)[0], 0) << "version";
        EXPECT_EQ(reinterpret_cast<long*>(info)[1], 1) << "mapped";
        XFree(info);
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(xvfb::display, plug, &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);
        EXPECT_EQ(attributes.width, width);
        EXPECT_EQ(attributes.height, height);
        // Painted within a few repaint periods, however slow the build.
        const std::vector<uint32_t> snapshot = readPng(png, width, height);
        ASSERT_FALSE(snapshot.empty());
        bool same = false;
        // Up to 30 tries with 100 ms spins between them, about three seconds for the first paint
        // to match.
        for (int tries = 0; tries < 30 && !same; ++tries) {
            same = grab(plug, width, height) == snapshot;
            if (!same)
                spin(e.loop, 100ms);
        }
        EXPECT_TRUE(same) << "the panel as its snapshot";

        // Focus and activation from GTK itself and from the protocol: no harm.
        gtk_window_present(GTK_WINDOW(embedder.toplevel));
        gtk_widget_grab_focus(embedder.socket);
        // In XEmbed these are window activate, focus in, focus out, window deactivate, and focus
        // in again.
        for (long message : {1L, 4L, 5L, 2L, 4L})
            sendXEmbed(plug, message);
        spin(e.loop, 100ms);
        // The first click should yield one perform of parameter 0 at 8/63; the click after the
        // modal dialog closes should yield 9/63.
        click(e, plug, static_cast<int>(150 * scale), static_cast<int>(244 * scale)); // count plus: 8 -> 9
        EXPECT_EQ(e.performs(), (Performs{{0, 8.0 / 63.0}}));

        // A modal dialog of the embedder's (GTK then sends modality on)
        // blocks input until it closes (modality off).
        GtkWidget* modal = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_modal(GTK_WINDOW(modal), TRUE);
        // Moved to x 2200, beyond the widest panel (1920 at scale 2), so the dialog does not cover
        // the point the next click lands on.
        gtk_window_move(GTK_WINDOW(modal), 2200, 0);
        gtk_widget_show(modal);
        spin(e.loop, 150ms);
        click(e, plug, static_cast<int>(150 * scale), static_cast<int>(244 * scale));
        EXPECT_EQ(e.performs(), Performs{});
        gtk_widget_destroy(modal);
        spin(e.loop, 150ms);
        click(e, plug, static_cast<int>(150 * scale), static_cast<int>(244 * scale)); // 9 -> 10
        EXPECT_EQ(e.performs(), (Performs{{0, 9.0 / 63.0}}));

        // Removal: the socket sees its client leave; nothing else happens.
        EXPECT_EQ(e.view->removed(), kResultOk);
        spin(e.loop, 100ms);
        EXPECT_EQ(embedder.removed, 1);
        EXPECT_EQ(embedder.plug(), 0u);
    }
}

} // namespace
} // namespace korvalest::plugins::test
