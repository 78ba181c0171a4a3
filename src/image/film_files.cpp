// Reading a whole file within a size bound, and writing one atomically, with messages that say
// what went wrong, for the film files.
#include "image/film_files.h"

#include "core/files.h"

FilmResult<std::string> ReadBoundedFilmFile(const std::filesystem::path& path,
                                            std::uint64_t max_bytes) {
  std::string problem;
  auto text = ReadWholeFile(path, static_cast<size_t>(max_bytes), problem);
  if (!text) return FilmResult<std::string>::Fail(QuotedName(path.string()) + " " + problem);
  return FilmResult<std::string>::Ok(std::move(*text));
}

FilmStatus WriteFilmFileAtomically(const std::filesystem::path& path, std::string_view content) {
  const std::string problem = AtomicWriteProblem(path, content);
  if (problem.empty()) return {};
  return {QuotedName(path.string()) + " " + problem};
}
