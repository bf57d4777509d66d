/*
 * Chooses the article for the desk word, builds the spoken sentence from it and wraps that
 * sentence in a browser script that is queued on the session. GeneroDaPalavra trims and lowers the
 * word, then converts it to UTF-16 so that a precomposed accented letter compares as one unit. It
 * tests whole-word exceptions first, then feminine endings, then masculine ones. FraseDoAnuncio,
 * ScriptDoAnuncio and AnunciaSenha build on each other in that order.
 */
#include "panel/Anuncio.h"

#include "panel/Mainm.h"
#include "rtl/SysUtils.h"
#include "web/Escape.h"
#include "web/Framework.h"

namespace {

// The size check keeps the substr start from going below zero; an empty ending matches every word.
bool TerminaCom(std::u16string_view palavra, std::u16string_view fim) {
  return palavra.size() >= fim.size() && palavra.substr(palavra.size() - fim.size()) == fim;
}

template <std::size_t N>
bool Igual(std::u16string_view palavra, const std::array<std::u16string_view, N>& lista) {
  for (auto entrada : lista)
    if (palavra == entrada) return true;
  return false;
}

template <std::size_t N>
bool TerminaCom(std::u16string_view palavra, const std::array<std::u16string_view, N>& lista) {
  for (auto fim : lista)
    if (TerminaCom(palavra, fim)) return true;
  return false;
}

// The script around the sentence; the sentence sits in a double-quoted string between 1 and 2.
constexpr std::string_view kScript1 =
    "function beep() {var snd = new Audio(\"sound/Ring06.wav\"); snd.play();} if "
    "('speechSynthesis' in window) { beep(); var msg = new SpeechSynthesisUtterance(); msg.text "
    "= \"";
constexpr std::string_view kScript3 = "\"; ";
constexpr std::string_view kScript4 =
    "setTimeout(function(){window.speechSynthesis.speak(msg);}, 2000);";
constexpr std::string_view kScript5 = "}";
constexpr std::string_view kScript6 =
    "else{alert(\"Sorry, your browser doesnt support text to speech\");}";
static_assert(kScript1.size() == 168 && kScript4.size() == 65 && kScript6.size() == 65);

}  // namespace

std::string GeneroDaPalavra(std::string_view palavra) {
  // Only ASCII capitals are lowered: accented capitals stay as they are and match nothing.
  const std::u16string p = rtl::Utf8ToUtf16(rtl::LowerCase(rtl::Trim(palavra)));
  // Exceptions come first because endings alone misjudge them: "mão" ends in "o" and would read
  // "M", but the feminine list makes it "F".
  if (Igual(p, ExcecoesMasculinas)) return "M";
  if (Igual(p, ExcecoesFemininas)) return "F";
  // Feminine endings are tested before masculine ones: "seção" ends in both "ção" and "o" and must
  // come out "F".
  if (TerminaCom(p, TerminacoesFemininas)) return "F";
  if (TerminaCom(p, TerminacoesMasculinas)) return "M";
  // A word no list covers, such as "guichê", stays undecided.
  return "X";
}

std::string FraseDoAnuncio(std::string_view senha, std::string_view local,
                           std::string_view numero) {
  // Only "F" takes "a"; both "M" and the undecided "X" take "ao", so "guichê" reads "dirija-se ao
  // guichê".
  const std::string_view artigo = GeneroDaPalavra(local) == "F" ? "a" : "ao";
  std::string frase = "Senha ";
  frase.append(senha).append(" dirija-se ").append(artigo).append(" ");
  frase.append(local).append(numero);
  return frase;
}

std::string ScriptDoAnuncio(std::string_view senha, std::string_view local,
                            std::string_view numero) {
  // The captions come from the database: escaped, the browser still speaks exactly the sentence.
  std::string script(kScript1);
  // The escaped sentence fills the string literal that kScript1 opens and kScript3 closes.
  script += web::JSEscape(FraseDoAnuncio(senha, local, numero));
  script.append(kScript3).append(kScript4).append(kScript5).append(kScript6);
  return script;
}

void TMainmForm::AnunciaSenha(const std::string& senha, const std::string& local,
                              const std::string& numero) {
  UniApplication()->AddJS(ScriptDoAnuncio(senha, local, numero));
}
