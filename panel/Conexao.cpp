// Where the main connection goes and as whom: worked out afresh from config.ini at every connect.
#include <algorithm>
#include <string>

#include "panel/Mainm.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"

namespace {

constexpr std::string_view kArquivoConfig = "config.ini";
constexpr std::string_view kSecao = "Conexao";
constexpr std::string_view kChaveBanco = "DataBase";
constexpr std::string_view kChaveSenhaAdmin = "SenhaAdmin";
constexpr std::string_view kChaveSenhaAlternativa = "SenhaAlternativa";
constexpr std::string_view kUsuarioAdmin = "SYSDBA";
constexpr std::string_view kUsuarioAlternativo = "QXWZLQ";
// The other system's database, which may hold our tables but not grant us its administrator.
constexpr std::string_view kBancoZLQ = "ZLQDADOS.FDB";
constexpr std::string_view kModoDesign = "design";
constexpr std::string_view kEstacaoDoDesenvolvedor = "zoridodev01";
constexpr std::string_view kPastaDoDesenvolvedor = "/home/zorido/painel/files/";

// Driver settings of both connections, in the order the driver expects them; an empty value
// removes the entry, so no stored value survives.
void DefineParametros(data::TFDConnection& c, const std::string& server, const std::string& porta,
                      const std::string& db, const std::string& usuario, const std::string& senha) {
  c.SetDriverName("FB");
  auto& p = c.Params();
  p.SetValue("SQLDialect", "3");
  p.SetValue("CharacterSet", "WIN1252");
  p.SetValue("User_Name", usuario);
  p.SetValue("Password", senha);
  p.SetValue("Protocol", "TCPIP");
  p.SetValue("DataBase", db);
  p.SetValue("Server", server);
  p.SetValue("Port", porta);
}

}  // namespace

std::string NomeDoComputador() {
  return rtl::GetComputerName();
}

// Positions count in UTF-16 units, so that "four characters" never splits a character.
TLocalBanco SeparaLocalBanco(std::string_view value) {
  const std::u16string v = rtl::Utf8ToUtf16(value);
  const auto c = v.find(u':');
  const auto s = v.find(u'/');
  const auto none = std::u16string::npos;

  const std::u16string db = c == none ? v : v.substr(c + 1);
  const std::u16string server = (c == none || s == none) ? u"" : v.substr(0, std::min(c, s));
  std::u16string porta;
  if (s != none && c != none && s < c) {
    porta = v.substr(s + 1, c - s - 1);  // every digit of the port, however many
  } else {
    porta = v.substr(s == none ? 0 : s + 1, 4);
  }
  return {rtl::Utf16ToUtf8(server), rtl::Utf16ToUtf8(porta), rtl::Utf16ToUtf8(db)};
}

std::string TMainmForm::PastaDeArquivos() const {
  // A developer's own config.ini, only for the exact word on the one workstation.
  if (PrimeiroParametro() == kModoDesign &&
      rtl::AnsiLowerCase(NomeDaMaquina()) == kEstacaoDoDesenvolvedor) {
    return std::string(kPastaDoDesenvolvedor);
  }
  return PastaDoServidor();
}

void TMainmForm::ConexaoBeforeConnect(rtl::TObject* /*Sender*/) {
  _UserBanco.clear();
  _PassBanco.clear();

  std::string local;
  {
    const rtl::TIniFile ini(PastaDeArquivos() + std::string(kArquivoConfig));
    local = ini.ReadString(kSecao, kChaveBanco, "");
    _SenhaAdmin = ini.ReadString(kSecao, kChaveSenhaAdmin, "");
    _SenhaAlternativa = ini.ReadString(kSecao, kChaveSenhaAlternativa, "");
  }
  const TLocalBanco partes = SeparaLocalBanco(local);

  const bool admin = rtl::AnsiUpperCase(partes.DB).find(kBancoZLQ) == std::string::npos ||
                     TestaConexaoZLQ(partes.Server, partes.Porta, partes.DB);
  _UserBanco = admin ? kUsuarioAdmin : kUsuarioAlternativo;
  _PassBanco = admin ? _SenhaAdmin : _SenhaAlternativa;

  _Server = partes.Server;
  _Porta = partes.Porta;
  _DB = partes.DB;

  DefineParametros(*Conexao, _Server, _Porta, _DB, _UserBanco, _PassBanco);
}

bool TMainmForm::TestaConexaoZLQ(const std::string& server, const std::string& porta,
                                 const std::string& db) {
  _UserBanco = kUsuarioAdmin;
  _PassBanco = _SenhaAdmin;
  try {
    ConZLQ->SetConnected(false);
    DefineParametros(*ConZLQ, server, porta, db, _UserBanco, _PassBanco);
    ConZLQ->SetConnected(true);
    ConZLQ->SetConnected(false);
    return true;
  } catch (...) {
    // Whatever went wrong only means: not as administrator. The reason is not shown.
    _UserBanco = kUsuarioAlternativo;
    _PassBanco = _SenhaAlternativa;
  }
  ConZLQ->SetConnected(false);
  return false;
}
