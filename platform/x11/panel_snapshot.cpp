/*
 * Renders the panel without a window: cairo makes an RGB24 image sized for the scale, paintPanel
 * draws into it through a CairoCanvas, and the image is saved as PNG. The three-argument form
 * paints a fresh EditorState, and any failure comes back as false with a reason in error.
 */
#include "panel_snapshot.h"

#include <cairo.h>

#include "cairo_canvas.h"
#include "content_scale.h"
#include "editor_state.h"
#include "paint_panel.h"

namespace korvalest::plugins {

bool writePanelSnapshot(UtilityPlugin& plugin, const std::string& pngPath, std::string& error, double scale)
{
    EditorState state; // a fresh view: first page, no drag, meters at rest
    return writePanelSnapshot(plugin, state, pngPath, error, scale);
}

bool writePanelSnapshot(UtilityPlugin& plugin, EditorState& state, const std::string& pngPath, std::string& error,
                        double scale)
{
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scaledPanelWidth(scale), scaledPanelHeight(scale));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        error = "cannot make an image of the panel";
        // Cairo returns an error surface rather than null, so even a failed one is destroyed.
        cairo_surface_destroy(image);
        return false;
    }
    cairo_t* cr = cairo_create(image);
    {
        CairoCanvas canvas(cr, scale);
        paintPanel(canvas, plugin, state);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const cairo_status_t written = cairo_surface_write_to_png(image, pngPath.c_str());
    cairo_surface_destroy(image);
    if (written != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + pngPath + ": " + cairo_status_to_string(written);
        return false;
    }
    return true;
}

} // namespace korvalest::plugins
