/*
 * Test doubles for the editor. RecordingCanvas keeps each fillBox, drawLine and drawLabel call as
 * a Primitive in call order, so tests can ask what was painted by kind or by exact rectangle.
 * FakePlatform counts invalidations and mouse captures, logs file choosers and messages, and
 * answers file dialogs from dialogAnswer. A test sets dialogAnswer, duringDialog and alive before
 * driving the editor, then reads the counters and lists.
 */
#pragma once
// A canvas that records every primitive, and a platform that records every
// repaint, capture, dialog and message box, with scripted dialog answers.

#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "editor_platform.h"

namespace korvalest::plugins::test {

// One recorded call. Only the fields of its own kind are filled; the rest keep their defaults.
struct Primitive {
    enum class Kind { Box, Line, Label };
    Kind kind = Kind::Box;
    Rect box{};          // Box and Label
    Colour colour{};
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0; // Line
    std::string text;    // Label
    int32_t size = 0;
    bool bold = false;
    TextLayout layout = TextLayout::Single;
};

class RecordingCanvas : public Canvas {
public:
    // Kept in call order, so a later primitive paints over an earlier one at the same pixel.
    std::vector<Primitive> drawn;

    void fillBox(const Rect& box, Colour colour) override
    {
        Primitive p;
        p.kind = Primitive::Kind::Box, p.box = box, p.colour = colour;
        drawn.push_back(p);
    }
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width) override
    {
        Primitive p;
        p.kind = Primitive::Kind::Line, p.colour = colour;
        p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1, p.width = width;
        drawn.push_back(p);
    }
    void drawLabel(const Rect& box, std::string_view text, Colour colour, int32_t size, bool bold,
                   TextLayout layout) override
    {
        Primitive p;
        p.kind = Primitive::Kind::Label, p.box = box, p.colour = colour;
        p.text = text, p.size = size, p.bold = bold, p.layout = layout;
        drawn.push_back(p);
    }

    std::vector<Primitive> labels() const { return only(Primitive::Kind::Label); }
    std::vector<Primitive> lines() const { return only(Primitive::Kind::Line); }
    std::vector<Primitive> boxes() const { return only(Primitive::Kind::Box); }
    // The label drawn in exactly this rectangle, or null.
    const Primitive* labelAt(const Rect& box) const
    {
        // Returns the first match in drawing order. The pointer points into drawn and is
        // invalidated by any later drawing call.
        for (const Primitive& p : drawn)
            if (p.kind == Primitive::Kind::Label && p.box == box)
                return &p;
        return nullptr;
    }
    const Primitive* boxAt(const Rect& box) const
    {
        for (const Primitive& p : drawn)
            if (p.kind == Primitive::Kind::Box && p.box == box)
                return &p;
        return nullptr;
    }

private:
    std::vector<Primitive> only(Primitive::Kind kind) const
    {
        std::vector<Primitive> out;
        for (const Primitive& p : drawn)
            if (p.kind == kind)
                out.push_back(p);
        return out;
    }
};

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
    bool operator==(const ShownMessage&) const = default;
};

class FakePlatform : public EditorPlatform {
public:
    int invalidations = 0;
    int captures = 0;
    std::vector<FileChooser> choosers;
    std::vector<ShownMessage> messages;
    // Returned by windowAlive, so a test can clear it to report the window as gone.
    bool alive = true;
    // The dialog's answer: a path, or cancel when empty. duringDialog runs
    // while the "modal" call is open.
    std::wstring dialogAnswer;
    std::function<void()> duringDialog;

    void invalidate() override { ++invalidations; }
    void captureMouse() override { ++captures; }
    // Records the chooser first, then runs duringDialog, so a test can change state while the call
    // is still pending. With an empty answer it returns false and leaves path untouched.
    bool chooseFilePath(FileChooser chooser, std::wstring& path) override
    {
        choosers.push_back(chooser);
        if (duringDialog)
            duringDialog();
        if (dialogAnswer.empty())
            return false;
        path = dialogAnswer;
        return true;
    }
    void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override
    {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    bool windowAlive() const override { return alive; }
};

} // namespace korvalest::plugins::test
