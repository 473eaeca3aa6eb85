#pragma once
// A generated scene file shaped like the game's i3d files, for benchmarks of the XML reader
// and the text edits on large inputs.

#include <cstddef>
#include <string>

namespace vrn::test {

// Builds a well-formed i3d-like text of about `approx_bytes` bytes (never much less; at most
// one group of shapes more). Layout:
//   <?xml ...?> <i3D> Asset, Files, Materials, Shapes, then
//   <Scene> with <TransformGroup name="group{g}" nodeId=...> elements, each holding 20
//   self-closed <Shape name="shape{n}" translation rotation scale shapeId nodeId materialIds
//   .../> elements (about 220 bytes per shape, so 50 MB holds well over 100,000 shapes), the
//   odd comment and a <Note> element with text; then UserAttributes; </i3D>.
// Shapes are numbered from 0 in document order and their nodeId attributes are unique. The
// same size always gives the same text.
std::string make_i3d_like(std::size_t approx_bytes);

}  // namespace vrn::test
