// Renderer tests that draw a terminal's text with a real font grid and read the frame
// back, to compare it or to write it out for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "renderer/renderer_fixture.h"
#include "renderer/terminal_frame.h"

namespace nuvix::renderer::testing {

class TextFrameTest : public RendererTest {
 protected:
  // Feeds `text` into a cols × rows terminal and draws it at scale 1 with `grid`'s cells
  // inside 4 pixels of padding, on a view sized to fit; frame_ holds what was drawn.
  void drawText(font::SharedGrid& grid, uint16_t cols, uint16_t rows, std::string_view text) {
    const uint32_t cw = grid.metrics().cell_width, ch = grid.metrics().cell_height;
    const uint32_t width = cols * cw + 8, height = rows * ch + 8;
    view_->setBounds(width, height);
    DerivedConfig config;
    config.background = {kTestBackground.r, kTestBackground.g, kTestBackground.b};
    auto made = Renderer::create({view_->display(), &view_->context(), view_.get(), 1.0, &host_},
                                 config, Size{width, height, cw, ch, Padding{4, 4, 4, 4}});
    ASSERT_TRUE(made) << errorName(made.error());
    renderer_ = std::move(*made);

    FedTerminal t(cols, rows);
    t.feed(text);
    SharedState shared;
    shared.terminal = &t.term;
    FrameUpdate update(&grid, config);
    ASSERT_TRUE(update.updateFrame(*renderer_, shared, true));
    ASSERT_TRUE(renderer_->drawFrame(true));
    auto frame = view_->readBack();
    ASSERT_TRUE(frame) << platform::gpu::errorName(frame.error);
    ASSERT_EQ(frame.value.width, width);
    ASSERT_EQ(frame.value.height, height);
    frame_ = std::move(frame.value);
  }

  platform::gpu::Pixels frame_;
};

}  // namespace nuvix::renderer::testing
