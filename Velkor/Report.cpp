// The report's message and title, in English or Swedish.

#include "Velkor/Velkor.h"
#include "Velkor/ReportTitles.h"

namespace Velkor {

namespace {

constexpr char16_t EnglishSentence[] = u"The most common representations of this aspect ratio are: ";
constexpr char16_t SwedishSentence[] =
    u"Dem vanligaste representationerna av detta bildf\u00f6rh\u00e5llande \u00e4r: ";
constexpr char16_t LineBreak[] = u"\r\n";

}  // namespace

// Builds "width × height = ratio:1." with the ratio at two decimals, then a blank line, the
// chosen-language sentence, the list and a closing full stop.
Text BuildReportText(std::int32_t width, std::int32_t height, Extended ratio, Text list,
                     Flag swedish) {
  const Text widthText = Toolz::GroupedIntText(width);
  const Text heightText = Toolz::GroupedIntText(height);
  const Text ratioText = Toolz::TwoDecimalText(ratio);
  const Text sentence = Toolz::ChooseText(swedish, SwedishSentence, EnglishSentence);
  Text message;
  message += widthText;
  message += u" \u00d7 ";
  message += heightText;
  message += u" = ";
  message += ratioText;
  message += u":";
  message += u"1";
  message += u".";
  // Two CR LF pairs in a row leave an empty line between the ratio line and the sentence.
  message += LineBreak;
  message += LineBreak;
  message += sentence;
  message += list;
  message += u".";
  return message;
}

// Takes the same language flag as BuildReportText, so the title and the message agree.
Text ReportTitle(Flag swedish) {
  return Toolz::ChooseText(swedish, Titles::Swedish, Titles::English);
}

}  // namespace Velkor
