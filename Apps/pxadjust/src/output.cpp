/*
 * Maps output formats to and from names, and turns a picture into bytes on standard output or in a
 * file. WriteImageFile drives the work: Encode picks the encoder, and the encoder hands its bytes
 * to a FileSink, which remembers the first write error. For a file the order is create, encode,
 * close, rename, so a failure before the rename leaves an existing output as it was. Failures come
 * back as false, with an exit code and a message in Failure.
 */
#include "output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "exit_codes.h"
#include "stb_image_write.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pxadjust {

const char *FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng: return "PNG";
    case OutputFormat::kJpeg: return "JPEG";
    case OutputFormat::kBmp: return "BMP";
    case OutputFormat::kTga: return "TGA";
  }
  return "PNG";
}

const char *FormatExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng: return ".png";
    case OutputFormat::kJpeg: return ".jpg";
    case OutputFormat::kBmp: return ".bmp";
    case OutputFormat::kTga: return ".tga";
  }
  return ".png";
}

namespace {

std::string Lower(std::string text) {
  // tolower is defined for unsigned char values and EOF, so a negative char has to be converted
  // first.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool ParseFormatName(const std::string &name, OutputFormat *format) {
  const std::string n = Lower(name);
  // On an unknown name *format keeps its old value, so a default set by the caller survives a
  // false return.
  if (n == "png") *format = OutputFormat::kPng;
  else if (n == "jpeg" || n == "jpg") *format = OutputFormat::kJpeg;
  else if (n == "bmp") *format = OutputFormat::kBmp;
  else if (n == "tga") *format = OutputFormat::kTga;
  else return false;
  return true;
}

bool FormatFromFileName(const std::string &path, OutputFormat *format) {
  const size_t slash = path.find_last_of("/\\");
  // Dropping the directories first keeps a dot in a folder name from counting: "a.b/photo" has no
  // extension, while "a.b/photo.JPG" yields "JPG".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension, so ".png" is refused.
  if (dot == std::string::npos || dot == 0) return false;
  return ParseFormatName(name.substr(dot + 1), format);
}

namespace {

bool Fail(Failure *failure, int code, std::string message) {
  failure->code = code;
  failure->message = std::move(message);
  return false;
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Opens a file that did not exist before for writing, never one that is
// already there (a file or a link someone else put at that name).
std::FILE *CreateNewFile(const std::string &path) {
#if defined(_WIN32)
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE *f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
#else
  // The umask narrows mode 0666, as for an ordinary new file. O_CLOEXEC keeps the descriptor out
  // of programs started by exec.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
#endif
  return f;
}

bool ReplaceFile(const std::string &from, const std::string &to) {
#if defined(_WIN32)
  // The C library's rename refuses an existing target on Windows, so replacing it needs this call
  // and flag.
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Where the encoders' bytes go: a FILE, the first write error kept.
struct FileSink {
  std::FILE *file = nullptr;
  bool ok = true;
  int error = 0;
  bool Write(const void *data, size_t size) {
    // errno is read right after the failed write, before another call can change it; later calls
    // then write nothing.
    if (ok && std::fwrite(data, 1, size, file) != size) {
      ok = false;
      error = errno;
    }
    return ok;
  }
};

void StbWrite(void *context, void *data, int size) {
  // This callback has no result, so a failed write cannot stop stb's encoder. Encode therefore
  // checks sink->ok after the encoder returns.
  static_cast<FileSink *>(context)->Write(data, static_cast<size_t>(size));
}

// Encodes into the sink; false when the encoder gave up (out of memory:
// the sizes were checked when the layout was planned) or the sink failed.
bool Encode(const Picture &picture, const WriteSettings &settings, const RowProgress &progress,
            FileSink *sink) {
  const int w = picture.width, h = picture.height, n = picture.channels;
  const void *data = picture.pixels.data();
  try {
    switch (settings.format) {
      case OutputFormat::kPng:
        return EncodePng(picture.pixels.data(), w, h, n, settings.png_level,
                         [sink](const uint8_t *bytes, size_t size) {
                           return sink->Write(bytes, size);
                         },
                         progress) &&
               sink->ok;
      case OutputFormat::kJpeg:
        return stbi_write_jpg_to_func(StbWrite, sink, w, h, n, data, settings.jpeg_quality) != 0 &&
               sink->ok;
      case OutputFormat::kBmp:
        return stbi_write_bmp_to_func(StbWrite, sink, w, h, n, data) != 0 && sink->ok;
      case OutputFormat::kTga:
        return stbi_write_tga_to_func(StbWrite, sink, w, h, n, data) != 0 && sink->ok;
    }
  } catch (const std::bad_alloc &) {
  }
  return false;
}

}  // namespace

bool WriteImageFile(const std::string &path, const Picture &picture,
                    const WriteSettings &settings, const RowProgress &progress,
                    Failure *failure) {
  const std::string kind = FormatName(settings.format);
  if (path == "-") {
#if defined(_WIN32)
    // In text mode Windows would write each 0x0A byte as 0x0D 0x0A and corrupt the picture.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    FileSink sink;
    sink.file = stdout;
    const bool encoded = Encode(picture, settings, progress, &sink);
    // Bytes may still sit in stdio's buffer, so a write error can first show up at this flush.
    if (sink.ok && std::fflush(stdout) != 0) {
      sink.ok = false;
      sink.error = errno;
    }
    // The sink is checked before the encoder's result: a write error makes Encode return false
    // too, and would otherwise be reported as a lack of memory.
    if (!sink.ok)
      return Fail(failure, kExitWrite,
                  "cannot write to standard output: " + std::string(std::strerror(sink.error)));
    if (!encoded)
      return Fail(failure, kExitTooLarge, "not enough memory to encode the " + kind + " picture");
    return true;
  }

  // A name of its own beside the output, so the rename stays on one file
  // system; a name that is taken is passed over.
  std::string temp;
  std::FILE *f = nullptr;
  for (int attempt = 0; f == nullptr && attempt < 100; ++attempt) {
    // For "out.png" and process 4321 the first try is "out.png.4321-0.tmp", the next
    // "out.png.4321-1.tmp".
    temp = path + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    f = CreateNewFile(temp);
    // Another number helps only when the name is taken; an error such as a missing directory would
    // just recur.
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr)
    return Fail(failure, kExitWrite, "cannot write '" + path + "': " + std::strerror(errno));
  FileSink sink;
  sink.file = f;
  const bool encoded = Encode(picture, settings, progress, &sink);
  bool ok = sink.ok;
  std::string why = ok ? std::string() : std::strerror(sink.error);
  // Closing flushes the last buffered bytes, so it can fail after every write succeeded. It also
  // runs after an error, to release the file, and the earlier reason is kept.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && encoded && !ReplaceFile(temp, path)) {
    ok = false;
#if defined(_WIN32)
    why = "cannot replace it (error " + std::to_string(GetLastError()) + ")";
#else
    why = std::strerror(errno);
#endif
  }
  if (!ok || !encoded) {
    std::remove(temp.c_str());
    if (!ok) return Fail(failure, kExitWrite, "cannot write '" + path + "': " + why);
    return Fail(failure, kExitTooLarge,
                "not enough memory to encode the " + kind + " picture for '" + path + "'");
  }
  return true;
}

}  // namespace pxadjust
