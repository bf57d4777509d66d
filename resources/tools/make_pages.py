#!/usr/bin/env python3
"""Builds the error page and the invalid-session page of the server module and stores them in
ServerModule.layout.json (ServerMessages.ExceptionTemplate and .InvalidSessionTemplate).

Both pages: an 800 px table on #006060 with a picture on each side; the pictures are the SVG files
of pictures/, inlined as data URIs so the pages need nothing from the server.
"""
import base64
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def picture(name):
    with open(os.path.join(ROOT, "pictures", name), "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return f'<img src="data:image/svg+xml;base64,{data}" width="126" height="126" align="left" alt="">'


def page(first_line, middle_width, right_width):
    para = '<p align="center" style="font-family: \'Segoe UI\'; color: #FFFFFF;">'
    return (
        '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>ZORIDO Painel</title></head>\n'
        '<body style="background-color: #FFFFFF;">\n'
        '<table width="800" border="0" cellspacing="0" cellpadding="0" align="center" '
        'style="background-color: #006060;">\n<tr>\n'
        f'<td width="126">{picture("senha.svg")}</td>\n'
        f'<td width="{middle_width}">\n'
        f"{para}{first_line}</p>\n"
        f"{para}[###message###]</p>\n"
        '<p align="center" style="font-family: \'Segoe UI\'; color: #A05050;">'
        '<a href="[###url###]" style="color: #FFFFFF;">Reiniciar Aplicação</a></p>\n'
        f'{para}<b><i><font size="4">ZORIDO Gerador de Senhas</font></i></b></p>\n'
        f"{para}&nbsp;</p>\n"
        "</td>\n"
        f'<td width="{right_width}">{picture("chamada.svg")}</td>\n'
        "</tr>\n</table>\n</body></html>\n"
    )


def main():
    path = os.path.join(ROOT, "ServerModule.layout.json")
    with open(path, encoding="utf-8") as f:
        layout = json.load(f)
    messages = layout["props"]["ServerMessages"]
    messages["ExceptionTemplate"] = page("Uma exceção ocorreu no aplicativo:", 514, 154)
    messages["InvalidSessionTemplate"] = page("&nbsp;", 522, 146)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(layout, f, ensure_ascii=False, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
