// Build tool: turns the program's icon into the pixels BApplication hands to
// its windows, so that start-up decodes no picture. Writes the width and the
// height as little-endian 32-bit numbers, then each row's pixels as
// little-endian 32-bit ARGB values, unpremultiplied.
//
//   icon_pixels IN.png OUT.argb

#include <QImage>

#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

void PutWord(std::vector<unsigned char>* bytes, uint32_t word)
{
  for (int shift = 0; shift < 32; shift += 8)
    bytes->push_back(static_cast<unsigned char>(word >> shift));
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_pixels IN.png OUT.argb\n");
    return 2;
  }
  const QImage image =
      QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) {
    std::fprintf(stderr, "icon_pixels: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  PutWord(&bytes, static_cast<uint32_t>(image.width()));
  PutWord(&bytes, static_cast<uint32_t>(image.height()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      PutWord(&bytes, image.pixel(x, y));
  std::FILE* out = std::fopen(argv[2], "wb");
  bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr)
    written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
