/*
 * Opens fonts with FreeType, from borrowed bytes or a shared file descriptor, and answers metric,
 * glyph, table and variation queries from the resulting face. Font::open is the one place where a
 * Font gets its face; the copyWith methods go back to it with the same Source and one setting
 * changed, so each Font has a face of its own. The library lock covers making and destroying faces
 * only. Queries take no lock, and some load a glyph into the face's single slot, so one Font must
 * not be used from two threads at once. Font::Tables reads the Source directly and leaves the face
 * alone.
 */
#include "platform/text/font.h"
#include "platform/text/library.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include FT_ADVANCES_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

namespace platform::text {

const char* errorName(Error e) {
  switch (e) {
    case Error::none:
      return "none";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::FontInitFailure:
      return "FontInitFailure";
    case Error::NotFound:
      return "NotFound";
  }
  return "Unknown";
}

namespace {

// One FreeType library for the process. Creating and destroying faces needs the library
// to itself; everything else works on one face and needs only that face.
std::mutex& libraryLock() {
  static std::mutex lock;
  return lock;
}
FT_Library library() {
  // The initialiser runs once, so a failed start leaves a null library for the rest of the process
  // and every later open reports OutOfMemory.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
    return l;
  }();
  return lib;
}

FT_Fixed toFixed(double v) {
  // 16.16 fixed point: 1.5 becomes 98304.
  const double scaled = std::round(v * 65536.0);
  const double lo = double(std::numeric_limits<FT_Fixed>::min());
  const double hi = double(std::numeric_limits<FT_Fixed>::max());
  return FT_Fixed(std::clamp(scaled, lo, hi));
}

void applyPixelSize(FT_Face face, double pixel_size) {
  if (FT_IS_SCALABLE(face)) {
    // At 72 dpi one point is one pixel, so the size goes in as 26.6 pixels: 12.5 becomes 800. The
    // width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixel_size * 64.0)), 72, 72);
  } else if (face->num_fixed_sizes > 0) {
    // A bitmap-only font (colour emoji strikes): the strike nearest the size.
    int best = 0;
    // y_ppem is 26.6 here. Only a strictly nearer strike wins, so with strikes of 16 and 32 and a
    // size of 24 the 16 stays.
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      const double di = std::abs(face->available_sizes[i].y_ppem / 64.0 - pixel_size);
      const double db = std::abs(face->available_sizes[best].y_ppem / 64.0 - pixel_size);
      if (di < db) best = i;
    }
    FT_Select_Size(face, best);
  }
}

// The pixel size used when a caller asks for none: the size fonts are made at before a
// collection knows its own.
constexpr double kDefaultPixelSize = 12.0;

}  // namespace

// Code elsewhere that makes or destroys faces on fontLibrary() has to hold this same lock.
std::mutex& fontLibraryLock() {
  return libraryLock();
}
FT_Library fontLibrary() {
  return library();
}

// A font file, read by its faces through one descriptor and never mapped. Glyph outlines
// lie scattered over a large font (a CJK one holds 65,000 of them in 19 MB); through a
// mapping, each glyph load would make the kernel map the neighbouring cached pages too
// (fault-around), and a few hundred glyphs kept over 9 MB of the file resident. Read
// instead, a face holds only the parts FreeType loads into its own memory.
struct FontFile {
  int fd = -1;
  unsigned long size = 0;
  FontFile() = default;
  // A copy would close the same descriptor a second time.
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  ~FontFile() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The open file of `path`, shared while a face of it lives; none when the file cannot be
// read or is empty.
std::shared_ptr<const FontFile> openFile(const std::string& path) {
  static std::mutex lock;
  // The map holds weak references, so it keeps no file open by itself; an expired entry stays
  // until its path is opened again and replaces it. While a face of a path lives, a new file put
  // at that path is not noticed.
  static std::map<std::string, std::weak_ptr<const FontFile>, std::less<>> opened;
  std::lock_guard guard(lock);
  if (auto it = opened.find(path); it != opened.end()) {
    if (auto file = it->second.lock()) return file;
  }
  auto file = std::make_shared<FontFile>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return nullptr;
  struct stat st {};
  // Returning here drops `file`, whose destructor closes the descriptor.
  if (fstat(file->fd, &st) != 0 || st.st_size <= 0 ||
      uint64_t(st.st_size) > std::numeric_limits<unsigned long>::max())
    return nullptr;
  file->size = static_cast<unsigned long>(st.st_size);
  opened.insert_or_assign(path, file);
  return file;
}

// FreeType's read of a file stream: `count` bytes at `offset` into `buffer`, the count
// read back; a count of 0 is a seek, which answers 0 when it stays inside the file.
unsigned long readFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                           unsigned long count) {
  if (count == 0) return offset <= stream->size ? 0 : 1;
  const int fd = static_cast<int>(stream->descriptor.value);
  unsigned long done = 0;
  while (done < count) {
    // pread leaves the descriptor's own position alone, so faces that share one descriptor do not
    // disturb each other's reads.
    const ssize_t n = pread(fd, buffer + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop; the caller sees a count smaller than it
    // asked for.
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}

// The descriptor belongs to the FontFile, which outlives the stream.
void closeFontFile(FT_Stream) {}

}  // namespace

// What a face was opened from, kept so that a copy can open it again. Fonts and Tables share it;
// it keeps a file's descriptor open, but borrowed bytes must be kept alive by whoever passed them
// in.
struct Font::Source {
  std::span<const uint8_t> bytes;  // borrowed; empty for a file
  std::shared_ptr<const FontFile> file;
  uint32_t index = 0;

  uint64_t size() const { return file != nullptr ? file->size : bytes.size(); }
  // `count` bytes at `offset`; false when they are not all there.
  bool read(uint64_t offset, size_t count, uint8_t* out) const {
    // Subtracting instead of adding avoids overflow: with a size of 100, offset 90 and count 20,
    // 20 is more than the 10 left and the read is refused.
    if (offset > size() || count > size() - offset) return false;
    if (file == nullptr) {
      std::copy_n(bytes.begin() + ptrdiff_t(offset), count, out);
      return true;
    }
    // A throwaway record with just the two fields readFontFile uses, so that no face's stream is
    // touched.
    FT_StreamRec stream{};
    stream.descriptor.value = file->fd;
    stream.size = file->size;
    return readFontFile(&stream, static_cast<unsigned long>(offset), out, count) == count;
  }
};

namespace {

// sfnt numbers are stored high byte first: 00 01 00 00 reads as 65536.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

Font::Tables Font::tables() const {
  Tables t;
  // The handle shares the source and stays usable after this Font is reset or moved from. An empty
  // Font gives a handle that finds nothing.
  if (face_ != nullptr) t.source_ = source_;
  return t;
}

// The sfnt table directory: a collection's header names where each face's own directory
// starts (the low 16 bits of the index; the high ones name an instance, not a face).
std::optional<Font::Tables::Place> Font::Tables::find(uint32_t table_tag) const {
  if (source_ == nullptr) return std::nullopt;
  const Source& s = *source_;
  uint8_t header[12];
  if (!s.read(0, sizeof header, header)) return std::nullopt;
  uint64_t directory = 0;
  if (be32(header) == 0x74746366) {  // 'ttcf'
    const uint32_t face = s.index & 0xFFFFu;
    // Bytes 8 to 11 of a collection's header hold its number of faces.
    if (face >= be32(header + 8)) return std::nullopt;
    uint8_t at[4];
    // The directory offsets follow the 12-byte header, 4 bytes each: face 2 has its own at 12 + 8
    // = 20.
    if (!s.read(12 + uint64_t(face) * 4, sizeof at, at)) return std::nullopt;
    directory = be32(at);
    // The header is read again, now from the face's own directory, so the code below serves single
    // fonts and collections alike.
    if (!s.read(directory, sizeof header, header)) return std::nullopt;
  }
  // The table count has 16 bits, which bounds the records read to 65535 * 16 bytes even in a
  // damaged file.
  const size_t count = size_t(header[4]) << 8 | header[5];
  std::vector<uint8_t> records(count * 16);
  if (!s.read(directory + 12, records.size(), records.data())) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    // A record is tag, checksum, offset and length, 4 bytes each. The offset counts from the start
    // of the file, in a collection too, so `directory` is not added to it.
    const uint8_t* r = records.data() + i * 16;
    if (be32(r) != table_tag) continue;
    // A length past the file's end (a damaged font) is refused before anything is taken.
    const uint64_t offset = be32(r + 8), length = be32(r + 12);
    if (offset > s.size() || length > s.size() - offset) return std::nullopt;
    return Place{offset, length};
  }
  return std::nullopt;
}

// An empty table gives an empty vector; nothing is returned when the table is missing or cannot be
// read.
std::optional<std::vector<uint8_t>> Font::Tables::copy(uint32_t table_tag) const {
  const std::optional<Place> place = find(table_tag);
  if (!place) return std::nullopt;
  std::vector<uint8_t> table(place->length);
  if (!source_->read(place->offset, table.size(), table.data())) return std::nullopt;
  return table;
}

bool Font::Tables::has(uint32_t table_tag) const {
  return find(table_tag).has_value();
}

Font::~Font() {
  reset();
}

// The face keeps a pointer to its stream record. Moving stream_ hands over the record without
// changing its address, so the face stays valid; a record stored inside Font would break this.
// Clearing o.face_ leaves one owner to destroy the face.
Font::Font(Font&& o) noexcept
    : source_(std::move(o.source_)),
      stream_(std::move(o.stream_)),
      face_(o.face_),
      pixel_size_(o.pixel_size_),
      matrix_(o.matrix_),
      coords_(std::move(o.coords_)) {
  o.face_ = nullptr;
}

Font& Font::operator=(Font&& o) noexcept {
  // Without this check a self-move would destroy the face it is about to take.
  if (this != &o) {
    reset();
    source_ = std::move(o.source_);
    stream_ = std::move(o.stream_);
    face_ = o.face_;
    pixel_size_ = o.pixel_size_;
    matrix_ = o.matrix_;
    coords_ = std::move(o.coords_);
    o.face_ = nullptr;
  }
  return *this;
}

// The order matters: FT_Done_Face still calls the stream's close function, and the source may hold
// the last reference to the open file. Calling it on an empty Font does nothing.
void Font::reset() {
  if (face_ != nullptr) {
    std::lock_guard guard(libraryLock());
    FT_Done_Face(face_);
    face_ = nullptr;
  }
  stream_.reset();  // after the face that reads it
  source_.reset();
}

// The bytes are not copied: they must outlive `out`, the copies made from it and its Tables.
Error Font::fromBytes(std::span<const uint8_t> bytes, double pixel_size, Font& out,
                      uint32_t index) {
  auto source = std::make_shared<Source>();
  source->bytes = bytes;
  source->index = index;
  return open(std::move(source), pixel_size, Matrix{}, {}, out);
}

Error Font::fromFile(const std::string& path, uint32_t index, double pixel_size, Font& out) {
  auto source = std::make_shared<Source>();
  source->index = index;
  source->file = openFile(path);
  if (source->file == nullptr) return Error::FontInitFailure;
  return open(std::move(source), pixel_size, Matrix{}, {}, out);
}

// All work is done on a local face and `out` changes only at the end, so a failed open leaves it
// as it was, and `out` may be the very Font being copied.
Error Font::open(std::shared_ptr<const Source> source, double pixel_size, const Matrix& matrix,
                 std::vector<AxisValue> coords, Font& out) {
  if (pixel_size <= 0) pixel_size = kDefaultPixelSize;
  FT_Face face = nullptr;
  std::unique_ptr<FT_StreamRec> stream;
  {
    std::lock_guard guard(libraryLock());
    FT_Library lib = library();
    if (lib == nullptr) return Error::OutOfMemory;
    FT_Error err = 0;
    if (source->file != nullptr) {
      // Each face reads through a stream of its own (FreeType keeps its position there).
      stream = std::make_unique<FT_StreamRec>();
      *stream = FT_StreamRec{};
      stream->descriptor.value = source->file->fd;
      stream->size = source->file->size;
      stream->read = readFontFile;
      stream->close = closeFontFile;
      FT_Open_Args args{};
      args.flags = FT_OPEN_STREAM;
      args.stream = stream.get();
      err = FT_Open_Face(lib, &args, FT_Long(source->index), &face);
    } else {
      if (source->bytes.empty()) return Error::FontInitFailure;
      // FreeType keeps reading from these bytes for as long as the face lives.
      err = FT_New_Memory_Face(lib, source->bytes.data(), FT_Long(source->bytes.size()),
                               FT_Long(source->index), &face);
    }
    if (err == FT_Err_Out_Of_Memory) return Error::OutOfMemory;
    if (err != 0 || face == nullptr) return Error::FontInitFailure;
  }
  // The result is ignored on purpose: a font without a Unicode map keeps the map FreeType picked,
  // if it has one.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  applyPixelSize(face, pixel_size);

  if (!matrix.isIdentity()) {
    // FT_Matrix takes its fields as xx, xy, yx, yy, so c comes before b. A slant of c = 0.25 moves
    // a point 8 above the baseline 2 to the right.
    FT_Matrix m{toFixed(matrix.a), toFixed(matrix.c), toFixed(matrix.b), toFixed(matrix.d)};
    FT_Vector delta{FT_Pos(std::lround(matrix.tx * 64.0)), FT_Pos(std::lround(matrix.ty * 64.0))};
    FT_Set_Transform(face, &m, &delta);
  }

  if (!coords.empty() && FT_HAS_MULTIPLE_MASTERS(face)) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) == 0) {
      // Starts from the face's present coordinates, so that axes the caller does not name keep the
      // values of an instance chosen by the index.
      std::vector<FT_Fixed> design(mm->num_axis);
      if (FT_Get_Var_Design_Coordinates(face, mm->num_axis, design.data()) != 0) {
        for (FT_UInt i = 0; i < mm->num_axis; ++i)
          design[i] = mm->axis[i].def;
      }
      for (const AxisValue& c : coords) {
        for (FT_UInt i = 0; i < mm->num_axis; ++i) {
          if (mm->axis[i].tag != c.tag) continue;
          // An axis from 100 to 900 asked for 1000 gets 900. A tag the font lacks changes nothing
          // here but stays in coords_.
          design[i] = std::clamp(toFixed(c.value), mm->axis[i].minimum, mm->axis[i].maximum);
        }
      }
      FT_Set_Var_Design_Coordinates(face, mm->num_axis, design.data());
      FT_Done_MM_Var(library(), mm);
    }
  }

  // reset() takes the library lock itself, and std::mutex is not recursive, so the locked block
  // above must have ended by now.
  out.reset();
  out.source_ = std::move(source);
  out.stream_ = std::move(stream);
  out.face_ = face;
  // The size asked for is kept even when a bitmap strike of another size was selected;
  // bitmapScale() needs both.
  out.pixel_size_ = pixel_size;
  out.matrix_ = matrix;
  out.coords_ = std::move(coords);
  return Error::none;
}

Error Font::copyWithSize(double pixel_size, Font& out) const {
  if (face_ == nullptr) return Error::FontInitFailure;
  return open(source_, pixel_size > 0 ? pixel_size : pixel_size_, matrix_, coords_, out);
}

Error Font::setPixelSize(double pixel_size) {
  if (face_ == nullptr) return Error::FontInitFailure;
  // A size of zero or less is accepted and changes nothing.
  if (pixel_size <= 0) return Error::none;
  applyPixelSize(face_, pixel_size);
  pixel_size_ = pixel_size;
  return Error::none;
}

// The new matrix replaces the old one; the two are not multiplied.
Error Font::copyWithMatrix(const Matrix& matrix, Font& out) const {
  if (face_ == nullptr) return Error::FontInitFailure;
  return open(source_, pixel_size_, matrix, coords_, out);
}

Error Font::copyWithVariations(std::span<const AxisValue> values, Font& out) const {
  if (face_ == nullptr) return Error::FontInitFailure;
  // A reopened face knows nothing of earlier settings, so the old values are carried along: after
  // wght 700, a copy with wdth 80 has both, and a repeated tag takes the new value.
  std::vector<AxisValue> coords = coords_;
  for (const AxisValue& v : values) {
    auto it = std::find_if(coords.begin(), coords.end(),
                           [&](const AxisValue& c) { return c.tag == v.tag; });
    if (it != coords.end())
      it->value = v.value;
    else
      coords.push_back(v);
  }
  return open(source_, pixel_size_, matrix_, std::move(coords), out);
}

uint32_t Font::unitsPerEm() const {
  return face_ ? face_->units_per_EM : 0;
}

namespace {

// Pixels per font unit, or 0 for a font without an outline scale.
double unitScale(FT_Face face, double pixel_size) {
  return face->units_per_EM > 0 ? pixel_size / face->units_per_EM : 0.0;
}

// A bitmap-only font measures at its strike's size: the factor to the asked size.
double bitmapScale(FT_Face face, double pixel_size) {
  if (FT_IS_SCALABLE(face) || face->size == nullptr || face->size->metrics.y_ppem == 0) return 1.0;
  // A strike of 128 asked for at 32 pixels gives 0.25. This y_ppem is in whole pixels, unlike the
  // 26.6 one in available_sizes.
  return pixel_size / face->size->metrics.y_ppem;
}

}  // namespace

double Font::ascent() const {
  if (!face_) return 0;
  const double s = unitScale(face_, pixel_size_);
  // Taken from the font units, because FreeType rounds the size metrics of a scalable font to
  // whole pixels: 1900 of 2048 units at 16 pixels is 14.84.
  if (s > 0) return face_->ascender * s;
  return face_->size ? face_->size->metrics.ascender / 64.0 : 0;
}

double Font::descent() const {
  if (!face_) return 0;
  const double s = unitScale(face_, pixel_size_);
  // FreeType's descender is negative below the baseline; the sign is turned so that the descent is
  // normally positive.
  if (s > 0) return -face_->descender * s;
  return face_->size ? -face_->size->metrics.descender / 64.0 : 0;
}

double Font::leading() const {
  if (!face_) return 0;
  const double s = unitScale(face_, pixel_size_);
  const double height =
      s > 0 ? face_->height * s : (face_->size ? face_->size->metrics.height / 64.0 : 0);
  // What the line height has beyond ascent and descent: with 2500, 1900 and 500 units of 2048 at
  // 16 pixels, 100 units or 0.78. A smaller line height gives 0.
  return std::max(0.0, height - (ascent() + descent()));
}

namespace {

// The height of a glyph's box above the baseline, or nothing when the font lacks it.
std::optional<double> glyphTop(FT_Face face, FT_ULong codepoint) {
  const FT_UInt g = FT_Get_Char_Index(face, codepoint);
  // Glyph 0 is the missing-glyph box, whose height says nothing about the letter. Loading replaces
  // whatever the face's glyph slot held.
  if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return std::nullopt;
  return face->glyph->metrics.horiBearingY / 64.0;
}

}  // namespace

double Font::capHeight() const {
  if (!face_) return 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  const double s = unitScale(face_, pixel_size_);
  // The OS/2 table has this field from version 2 on, and 0xFFFF is FreeType's mark for a missing
  // table. Otherwise the letter H is measured, and failing that 0.7 of the ascent is taken: 14 for
  // an ascent of 20.
  if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0 && s > 0)
    return os2->sCapHeight * s;
  if (auto top = glyphTop(face_, 'H')) return *top;
  return 0.7 * ascent();
}

// The same three steps as capHeight(), with the letter x and half the ascent.
double Font::xHeight() const {
  if (!face_) return 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  const double s = unitScale(face_, pixel_size_);
  if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sxHeight > 0 && s > 0)
    return os2->sxHeight * s;
  if (auto top = glyphTop(face_, 'x')) return *top;
  return 0.5 * ascent();
}

uint32_t Font::glyphCount() const {
  return face_ ? uint32_t(face_->num_glyphs) : 0;
}

uint32_t Font::symbolicTraits() const {
  if (!face_) return 0;
  uint32_t t = 0;
  if (face_->style_flags & FT_STYLE_FLAG_ITALIC) t |= kTraitItalic;
  if (face_->style_flags & FT_STYLE_FLAG_BOLD) t |= kTraitBold;
  if (FT_IS_FIXED_WIDTH(face_)) t |= kTraitMonoSpace;
  if (FT_HAS_COLOR(face_)) t |= kTraitColorGlyphs;
  return t;
}

std::optional<std::vector<uint8_t>> Font::copyTable(uint32_t table_tag) const {
  if (!face_ || !FT_IS_SFNT(face_)) return std::nullopt;
  FT_ULong length = 0;
  // The null buffer asks for the length alone; the second call fills the bytes. Both go through
  // the face, so unlike Tables::copy this must not run beside other work on the same Font.
  if (FT_Load_Sfnt_Table(face_, table_tag, 0, nullptr, &length) != 0) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  if (length > 0 && FT_Load_Sfnt_Table(face_, table_tag, 0, bytes.data(), &length) != 0)
    return std::nullopt;
  return bytes;
}

// Returns 0 for a missing table as well as for an empty one.
size_t Font::tableLength(uint32_t table_tag) const {
  if (!face_ || !FT_IS_SFNT(face_)) return 0;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face_, table_tag, 0, nullptr, &length) != 0) return 0;
  return length;
}

// 0 stands for a codepoint the font lacks, and for an empty Font.
uint32_t Font::glyphForCodepoint(uint32_t codepoint) const {
  return face_ ? FT_Get_Char_Index(face_, codepoint) : 0;
}

double Font::advance(uint32_t glyph) const {
  if (!face_) return 0;
  FT_Fixed adv = 0;
  // In font units scaled here, so advances are exact rather than rounded to 1/65536 px.
  if (face_->units_per_EM > 0 && FT_IS_SCALABLE(face_) &&
      FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &adv) == 0)
    return double(adv) * pixel_size_ / face_->units_per_EM;
  if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  // Without that flag the advance is 16.16 pixels, here at the selected strike's size, hence the
  // extra factor.
  return adv / 65536.0 * bitmapScale(face_, pixel_size_);
}

// The union of the glyphs' boxes, all placed at the same origin: no advances are added between
// them. y points up, and the rectangle starts at its lower left corner.
Rect Font::boundingRect(std::span<const uint32_t> glyphs) const {
  if (!face_) return {};
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (uint32_t g : glyphs) {
    // The outline is tried first; the second load lets bitmaps in, for glyphs that have nothing
    // else. A glyph that fails both is skipped.
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 &&
        FT_Load_Glyph(face_, g, FT_LOAD_NO_HINTING) != 0)
      continue;
    // A copy, so that scaling leaves the slot's own metrics alone.
    FT_Glyph_Metrics m = face_->glyph->metrics;
    if (const double k = bitmapScale(face_, pixel_size_); k != 1.0) {
      m.horiBearingX = FT_Pos(m.horiBearingX * k);
      m.horiBearingY = FT_Pos(m.horiBearingY * k);
      m.width = FT_Pos(m.width * k);
      m.height = FT_Pos(m.height * k);
    }
    if (m.width == 0 && m.height == 0) continue;  // blank glyphs add no ink
    const double left = m.horiBearingX / 64.0;
    const double top = m.horiBearingY / 64.0;
    const double right = left + m.width / 64.0;
    const double bottom = top - m.height / 64.0;
    // The first glyph with ink sets the box. Starting from the zeros would pull the origin in: ink
    // from 3 to 8 would measure 0 to 8.
    if (!any) {
      x0 = left, y0 = bottom, x1 = right, y1 = top;
      any = true;
    } else {
      x0 = std::min(x0, left), y0 = std::min(y0, bottom);
      x1 = std::max(x1, right), y1 = std::max(y1, top);
    }
  }
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

bool Font::hasColorLayers(uint32_t glyph) const {
  if (!face_) return false;
  FT_LayerIterator it{};
  // A null p starts the iteration at the first layer, and having that one is enough. A colour
  // bitmap has no layers and answers false.
  it.p = nullptr;
  FT_UInt layer_glyph = 0, color_index = 0;
  return FT_Get_Color_Glyph_Layer(face_, glyph, &layer_glyph, &color_index, &it) != 0;
}

std::string Font::familyName() const {
  return face_ && face_->family_name ? face_->family_name : "";
}

std::string Font::styleName() const {
  return face_ && face_->style_name ? face_->style_name : "";
}

std::string Font::postScriptName() const {
  const char* n = face_ ? FT_Get_Postscript_Name(face_) : nullptr;
  return n ? n : "";
}

std::string Font::displayName() const {
  std::string name = familyName();
  const std::string style = styleName();
  // Only the exact name "Regular" is left out; any other style, "Book" for one, is appended after
  // a space.
  if (!style.empty() && style != "Regular") {
    if (!name.empty()) name += ' ';
    name += style;
  }
  return name;
}

std::vector<VariationAxis> Font::variationAxes() const {
  std::vector<VariationAxis> axes;
  if (!face_ || !FT_HAS_MULTIPLE_MASTERS(face_)) return axes;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face_, &mm) != 0) return axes;
  std::vector<FT_Fixed> design(mm->num_axis);
  // When the current coordinates cannot be read, each axis reports its default as its value.
  const bool have_design = FT_Get_Var_Design_Coordinates(face_, mm->num_axis, design.data()) == 0;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    VariationAxis axis;
    axis.tag = uint32_t(a.tag);
    // The tag holds four characters, the first in the high byte: 0x77676874 gives "wght".
    for (int k = 3; k >= 0; --k)
      axis.name += char((a.tag >> (8 * k)) & 0xFF);
    // Axis values are 16.16: 26214400 is 400.
    axis.minimum = a.minimum / 65536.0;
    axis.fallback = a.def / 65536.0;
    axis.maximum = a.maximum / 65536.0;
    axis.value = (have_design ? design[i] : a.def) / 65536.0;
    axes.push_back(std::move(axis));
  }
  // FreeType allocated mm, so a return added between FT_Get_MM_Var and here would leak it.
  FT_Done_MM_Var(library(), mm);
  return axes;
}

}  // namespace platform::text
