// The gender rule, the spoken sentence and the announcement script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/Anuncio.h"

namespace {

// One caption and the code GeneroDaPalavra must return for it: "F", "M" or "X". PrintTo brackets
// the word so that leading and trailing blanks show in a failure message.
struct GeneroCase {
  std::string palavra;
  std::string genero;
  friend void PrintTo(const GeneroCase& c, std::ostream* os) {
    *os << "[" << c.palavra << "] -> " << c.genero;
  }
};

class GeneroDaPalavraTest : public testing::TestWithParam<GeneroCase> {};

// The word is streamed again so that the failing caption shows even when the parameter name does
// not reveal it.
TEST_P(GeneroDaPalavraTest, GivesTheCode) {
  EXPECT_EQ(GeneroDaPalavra(GetParam().palavra), GetParam().genero)
      << "word: [" << GetParam().palavra << "]";
}

// The ending of the last word decides. "Caixa Preferencial" ends in l and gives M, and "Mesa 1"
// ends in a digit and gives X. Only unaccented capitals fold to lower case, so "RECEPÇÃO" no
// longer ends in ção.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, GeneroDaPalavraTest,
    testing::Values(GeneroCase{"Mesa", "F"}, GeneroCase{"Caixa", "F"}, GeneroCase{"Sala", "F"},
                    GeneroCase{"Recepção", "F"}, GeneroCase{"Triagem", "F"},
                    GeneroCase{"Guichê", "X"}, GeneroCase{"Balcão", "M"},  // cão is not ção
                    GeneroCase{"Consultório", "M"}, GeneroCase{"Setor", "M"},
                    GeneroCase{"Coração", "M"}, GeneroCase{"Mão", "F"},
                    GeneroCase{"Sala de Espera", "F"}, GeneroCase{"Caixa Preferencial", "M"},
                    GeneroCase{"Mesa 1", "X"}, GeneroCase{"MESA", "F"},
                    // Accented capitals are not lowered.
                    GeneroCase{"GUICHÊ", "X"}, GeneroCase{"RECEPÇÃO", "M"}, GeneroCase{"PÃO", "M"},
                    GeneroCase{"  Mesa", "F"}, GeneroCase{"", "X"}));

// An exception counts only when it is the whole trimmed caption. Inside a longer caption the
// ordinary ending rule applies again, as the two "coração"/"Reunião" cases show.
INSTANTIATE_TEST_SUITE_P(
    Lists, GeneroDaPalavraTest,
    testing::Values(
        // Every exception, whole word only; exceptions win over endings.
        GeneroCase{"coração", "M"}, GeneroCase{"pão", "M"}, GeneroCase{"chão", "M"},
        GeneroCase{"grão", "M"}, GeneroCase{"irmão", "M"}, GeneroCase{"trovão", "M"},
        GeneroCase{"tubarão", "M"}, GeneroCase{"mão", "F"}, GeneroCase{"lição", "F"},
        GeneroCase{"ambição", "F"}, GeneroCase{"reunião", "F"}, GeneroCase{"canção", "F"},
        GeneroCase{"Reunião", "F"}, GeneroCase{"TUBARÃO", "M"},  // Ã stays: ending o
        GeneroCase{"sala do coração", "F"},                      // not the whole word: ção
        GeneroCase{"Sala de Reunião", "M"},                      // not the whole word: o
        // Feminine endings before masculine ones.
        GeneroCase{"Atenção", "F"}, GeneroCase{"Divisão", "F"}, GeneroCase{"Unidade", "F"},
        GeneroCase{"Cidade", "F"}, GeneroCase{"Garagem", "F"}, GeneroCase{"Tesouraria", "F"},
        GeneroCase{"Vice", "F"}, GeneroCase{"Mesa Certeza", "F"},
        // Masculine endings.
        GeneroCase{"Posto", "M"}, GeneroCase{"Doutor", "M"}, GeneroCase{"Painel", "M"},
        GeneroCase{"Atendimento", "M"}, GeneroCase{"Plantão", "M"}, GeneroCase{"Jardim", "M"},
        GeneroCase{"Balcón", "M"}, GeneroCase{"Mês", "M"}, GeneroCase{"MÊS", "X"},
        // One letter.
        GeneroCase{"a", "F"}, GeneroCase{"A", "F"}, GeneroCase{"o", "M"}, GeneroCase{"x", "X"}));

// Trailing blanks and control characters are cut before the ending is read. Leading ones never
// matter, because only the end is inspected. Any other final character, such as punctuation or a
// no-break space, gives X.
INSTANTIATE_TEST_SUITE_P(
    BlanksAndOddCharacters, GeneroDaPalavraTest,
    testing::Values(GeneroCase{"\tMesa\t", "F"}, GeneroCase{" \r\nMesa \n", "F"},
                    GeneroCase{"Caixa\x01", "F"},   // control characters are trimmed too
                    GeneroCase{"Mesa\u00A0", "X"},  // a no-break space is not trimmed
                    GeneroCase{"\u00A0Mesa", "F"},  // only the end counts
                    GeneroCase{"   ", "X"}, GeneroCase{"\t\n", "X"}, GeneroCase{"Mesa\"", "X"},
                    GeneroCase{"Mesa.", "X"}, GeneroCase{"Mesa\\", "X"},
                    GeneroCase{"Mesa\nPrincipal", "M"},       // the last word decides: l
                    GeneroCase{"Recepc\u0327a\u0303o", "M"},  // decomposed accents: plain o
                    GeneroCase{"sala <b>", "X"}));

// The three texts given to FraseDoAnuncio and the exact sentence expected back. Only the sentence
// is printed on failure.
struct FraseCase {
  std::string senha, local, numero, frase;
  friend void PrintTo(const FraseCase& c, std::ostream* os) { *os << "[" << c.frase << "]"; }
};

class FraseDoAnuncioTest : public testing::TestWithParam<FraseCase> {};

TEST_P(FraseDoAnuncioTest, BuildsTheSentence) {
  const auto& c = GetParam();
  EXPECT_EQ(FraseDoAnuncio(c.senha, c.local, c.numero), c.frase);
}

// Feminine places take "a"; masculine and unknown ones take "ao". Place and number are joined with
// no space, so "Mesa" and "2" give "a Mesa2".
INSTANTIATE_TEST_SUITE_P(
    TypicalCalls, FraseDoAnuncioTest,
    testing::Values(FraseCase{"A001", "Guichê", "3", "Senha A001 dirija-se ao Guichê3"},
                    FraseCase{"P012", "Mesa", "2", "Senha P012 dirija-se a Mesa2"},
                    FraseCase{"N105", "Caixa", "04", "Senha N105 dirija-se a Caixa04"},
                    FraseCase{"C020", "Balcão", "1", "Senha C020 dirija-se ao Balcão1"},
                    FraseCase{"A002", "Sala", "5", "Senha A002 dirija-se a Sala5"},
                    FraseCase{"A003", "Consultório", "7", "Senha A003 dirija-se ao Consultório7"},
                    FraseCase{"A004", "", "", "Senha A004 dirija-se ao "}));

// An empty place gives X, hence "ao". Blanks, quotes, backslashes and markup pass into the
// sentence as they are; escaping happens only in the script.
INSTANTIATE_TEST_SUITE_P(
    TextsKeptUnchanged, FraseDoAnuncioTest,
    testing::Values(FraseCase{"A005", "", "9", "Senha A005 dirija-se ao 9"},
                    FraseCase{"", "", "", "Senha  dirija-se ao "},
                    // The rule sees the trimmed word; the sentence keeps the caption's blanks.
                    FraseCase{"A006", "  Mesa", "1", "Senha A006 dirija-se a   Mesa1"},
                    FraseCase{"A007", "Mesa\t", " 2", "Senha A007 dirija-se a Mesa\t 2"},
                    FraseCase{"A008", "Setor", "", "Senha A008 dirija-se ao Setor"},
                    FraseCase{"Q\"1\\", "Sala\n", "<b>", "Senha Q\"1\\ dirija-se a Sala\n<b>"}));

// The six pieces exactly as the browser receives them, for a call whose texts need no escaping.
TEST(ScriptDoAnuncio, PlainCallIsTheSixPieces) {
  // The sentence contains no quote or backslash, so it must appear between the quotes exactly as
  // FraseDoAnuncio builds it.
  const std::string expected =
      std::string(
          R"(function beep() {var snd = new Audio("sound/Ring06.wav"); snd.play();} if ('speechSynthesis' in window) { beep(); var msg = new SpeechSynthesisUtterance(); msg.text = ")") +
      "Senha P012 dirija-se a Mesa2" + "\"; " +
      "setTimeout(function(){window.speechSynthesis.speak(msg);}, 2000);" + "}" +
      R"(else{alert("Sorry, your browser doesnt support text to speech");})";
  EXPECT_EQ(ScriptDoAnuncio("P012", "Mesa", "2"), expected);
  // The size is the sum of the pieces: the 168-character opening, the 28-character sentence, the 3
  // characters of the closing quote, semicolon and space, the 65-character setTimeout call, the
  // closing brace and the 65-character else branch.
  EXPECT_EQ(expected.size(), 168u + 28u + 3u + 65u + 1u + 65u);
}

TEST(ScriptDoAnuncio, AccentsAndEmptyTextsAreNotTouched) {
  // Ê and the empty number must reach the literal byte for byte. Escaping must not touch non-ASCII
  // text.
  const std::string script = ScriptDoAnuncio("A004", "Guichê", "");
  EXPECT_NE(script.find("msg.text = \"Senha A004 dirija-se ao Guichê\"; setTimeout("),
            std::string::npos)
      << script;
}

// Texts from the database cannot end the string or the inline script, whatever they hold.
TEST(ScriptDoAnuncio, TextsCannotBreakOutOfTheString) {
  // Each argument tries a different way out: a raw quote, a backslash, a newline, a closing script
  // tag, and a quote followed by statements.
  const std::string script =
      ScriptDoAnuncio("A\"1\\", "Mesa\n</script><script>alert(1)</script>", "\"; alert(2); \"");
  // 12 is the length of msg.text = " up to and including its opening quote.
  const std::size_t start = script.find("msg.text = \"") + 12;
  const std::size_t end = script.find("\"; setTimeout(");
  // Guards the substr below: without the closing marker the literal's end is unknown.
  ASSERT_NE(end, std::string::npos);
  const std::string literal = script.substr(start, end - start);
  // A backslash skips the character after it, so an escaped quote is not counted. Any raw quote or
  // newline left over would end the JavaScript string early.
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;  // an escape: its next character is part of it
      continue;
    }
    EXPECT_NE(literal[i], '"') << literal;
    EXPECT_NE(literal[i], '\n') << literal;
  }
  // An HTML parser ends an inline script at </script even inside a string literal, so the sequence
  // must not occur anywhere in the script.
  EXPECT_EQ(script.find("</script"), std::string::npos) << script;
  // Found unchanged only if the injected quote stayed raw and closed the string before alert(2).
  EXPECT_EQ(script.find("alert(2); \""), std::string::npos) << script;
  // Nothing after the literal changed.
  EXPECT_EQ(script.substr(end),
            "\"; setTimeout(function(){window.speechSynthesis.speak(msg);}, 2000);}"
            "else{alert(\"Sorry, your browser doesnt support text to speech\");}");
}

}  // namespace
