#pragma once

#include <cstdint>

#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace b64 {

// Passes every byte on to `w` and adds a line feed after every `wn`-th byte
// of the whole stream, so encoded text comes out in lines of `wn`
// characters. Line feeds are never counted in the result. Lines up to 1024
// wide are assembled in a buffer of the stage's own, which the stage before
// it may have its bytes made into (WriteMade), so they are written once.
class WrapWriter final : public ByteSink {
 public:
  WrapWriter(ByteSink& w, std::int32_t lim) : w(w), wn(lim) {}

  IoResult Write(ConstBytes p) override;
  bool TakesMadeBytes() const override;
  IoResult WriteMade(std::size_t n, ByteMaker& make) override;

 private:
  IoResult WriteStretches(ConstBytes p);
  IoResult WriteAssembled(std::size_t n, ByteMaker& make);

  ByteSink& w;
  std::int32_t wn;        // the line width, always positive
  std::int64_t c = 0;     // bytes passed to w so far, line feeds not counted; 64 bits so breaks stay exact past 2 GiB
  ByteBuffer lines;       // a run with its line feeds on its way to w; nothing waits there between writes
  std::size_t ready = 0;  // slots of whole lines in `lines` whose line feed is in place
};

WrapWriter NewWrapWriter(ByteSink& w, std::int32_t lim);

}  // namespace b64
