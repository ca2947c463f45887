#!/usr/bin/env python3
"""Writes filestreams/sgml_tables.cpp, the named character entities that the
SGML reference resolver knows.

Sources: the ISO 8879 character entity sets in their XML form, from Debian's
sgml-data package (/usr/share/xml/entities/xml-iso-entities-8879.1986/), and
the HTML 4 entity sets from Debian's w3c-sgml-lib package
(/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224/):
    apt-get install -y sgml-data w3c-sgml-lib

The table holds NAMES below, in that order: alphabetical without regard to
case or to the ".", each lower-case name after its capitalised twin; "inodot"
and "loz" occur twice. Each name takes its code point from the sets:
- a row of FIXED_ROWS wins;
- otherwise the HTML 4 value, where HTML 4 defines the name (the resolver
  mainly decodes HTML text, and HTML 4 is the W3C's own mapping of the ISO
  names it took over: it differs from the ISO sets for asymp, circ, isin,
  lang, ni and rang);
- otherwise the ISO 8879 value.
A name that no set maps, a value that is not one character, or a code point
outside U+0021..U+FB04 stops the script with an error naming the entity. So
does a bold Greek name ("b." prefix) that maps outside the plain Greek block.

Usage: tools/gen_sgmlentities.py [output]   (default filestreams/sgml_tables.cpp)
"""
import glob
import os
import re
import sys

ISO_DIR = '/usr/share/xml/entities/xml-iso-entities-8879.1986'
HTML4_DIR = '/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224'
HTML4_SETS = ['HTMLlat1.ent', 'HTMLspecial.ent', 'HTMLsymbol.ent']
LOWEST, HIGHEST = 0x0021, 0xFB04
GREEK = (0x0370, 0x03FF)  # bold Greek names map to the plain letters of this block

NAMES = """
Aacgr, aacgr, Aacute, aacute, Abreve, abreve, Acirc, acirc, acute, Acy, acy, AElig, aelig,
Agr, agr, Agrave, agrave, alefsym, aleph, Alpha, alpha, Amacr, amacr, amalg, amp, and, ang,
ang90, angmsd, angsph, angst, Aogon, aogon, ap, ape, apos, Aring, aring, ast, asymp, Atilde,
atilde, Auml, auml, b.alpha, barwed, Barwed, b.beta, b.chi, bcong, Bcy, bcy, b.Delta,
b.delta, bdquo, becaus, bepsi, b.epsi, b.epsis, b.epsiv, bernou, Beta, beta, b.eta, beth,
b.Gamma, b.gamma, b.gammad, Bgr, bgr, b.iota, b.kappa, b.kappav, b.Lambda, b.lambda, blank,
blk12, blk14, blk34, block, b.mu, b.nu, b.Omega, b.omega, bottom, bowtie, boxdl, boxdL,
boxDl, boxDL, boxdr, boxdR, boxDr, boxDR, boxh, boxH, boxhd, boxHd, boxhD, boxHD, boxhu,
boxHu, boxhU, boxHU, boxul, boxuL, boxUl, boxUL, boxur, boxuR, boxUr, boxUR, boxv, boxV,
boxvh, boxvH, boxVh, boxVH, boxvl, boxvL, boxVl, boxVL, boxvr, boxvR, boxVr, boxVR, b.Phi,
b.phis, b.phiv, b.Pi, b.pi, b.piv, bprime, b.Psi, b.psi, breve, b.rho, b.rhov, brvbar,
b.Sigma, b.sigma, b.sigmav, bsim, bsime, bsol, b.tau, b.Theta, b.thetas, b.thetav, bull,
bump, bumpe, b.Upsi, b.upsi, b.Xi, b.xi, b.zeta, Cacute, cacute, Cap, cap, caret, caron,
Ccaron, ccaron, Ccedil, ccedil, Ccirc, ccirc, Cdot, cdot, cedil, cent, CHcy, chcy, check,
Chi, chi, cir, circ, cire, clubs, colon, colone, comma, commat, comp, compfn, cong, conint,
coprod, copy, copysr, crarr, cross, cuepr, cuesc, cularr, Cup, cup, cupre, curarr, curren,
cuvee, cuwed, dagger, Dagger, daleth, dArr, darr, darr2, dash, dashv, dblac, Dcaron, dcaron,
Dcy, dcy, deg, Delta, delta, Dgr, dgr, dharl, dharr, diam, diams, die, divide, divonx, DJcy,
djcy, dlarr, dlcorn, dlcrop, dollar, dot, Dot, DotDot, drarr, drcorn, drcrop, DScy, dscy,
Dstrok, dstrok, dtri, dtrif, DZcy, dzcy, Eacgr, eacgr, Eacute, eacute, Ecaron, ecaron, ecir,
Ecirc, ecirc, ecolon, Ecy, ecy, eDot, Edot, edot, EEacgr, eeacgr, EEgr, eegr, efDot, Egr,
egr, Egrave, egrave, egs, ell, els, Emacr, emacr, empty, emsp, emsp13, emsp14, ENG, eng,
ensp, Eogon, eogon, epsi, Epsilon, epsilon, epsis, equals, equiv, erDot, esdot, Eta, eta,
ETH, eth, Euml, euml, excl, exist, Fcy, fcy, female, ffilig, fflig, ffllig, filig, flat,
fllig, fnof, forall, fork, frac12, frac13, frac14, frac15, frac16, frac18, frac23, frac25,
frac34, frac35, frac38, frac45, frac56, frac58, frac78, frasl, frown, gacute, Gamma, gamma,
gammad, Gbreve, gbreve, Gcedil, gcedil, Gcirc, gcirc, Gcy, gcy, Gdot, gdot, gE, ge, gel,
ges, Gg, Ggr, ggr, gimel, GJcy, gjcy, gl, gne, gnE, gnsim, grave, gsdot, gsim, Gt, gt, gvnE,
hairsp, half, hamilt, HARDcy, hardcy, harr, hArr, harrw, Hcirc, hcirc, hearts, hellip,
horbar, Hstrok, hstrok, hybull, hyphen, Iacgr, iacgr, Iacute, iacute, Icirc, icirc, Icy,
icy, idiagr, Idigr, idigr, Idot, IEcy, iecy, iexcl, iff, Igr, igr, Igrave, igrave, IJlig,
ijlig, Imacr, imacr, image, incare, infin, inodot, inodot, int, intcal, IOcy, iocy, Iogon,
iogon, Iota, iota, iquest, isin, Itilde, itilde, Iukcy, iukcy, Iuml, iuml, Jcirc, jcirc,
Jcy, jcy, Jsercy, jsercy, Jukcy, jukcy, Kappa, kappa, kappav, Kcedil, kcedil, Kcy, kcy, Kgr,
kgr, kgreen, KHcy, khcy, KHgr, khgr, KJcy, kjcy, lAarr, Lacute, lacute, lagran, Lambda,
lambda, lang, laquo, Larr, larr, lArr, larr2, larrhk, larrlp, larrtl, Lcaron, lcaron,
Lcedil, lcedil, lceil, lcub, Lcy, lcy, ldot, ldquo, ldquor, lE, le, leg, les, lfloor, lg,
Lgr, lgr, lhard, lharu, lhblk, LJcy, ljcy, Ll, Lmidot, lmidot, lnE, lne, lnsim, lowast,
lowbar, loz, loz, lozf, lpar, lrarr2, lrhar2, lrm, lsaquo, lsh, lsim, lsqb, lsquo, lsquor,
Lstrok, lstrok, Lt, lt, lthree, ltimes, ltri, ltrie, ltrif, lvnE, macr, male, malt, map,
marker, Mcy, mcy, mdash, Mgr, mgr, micro, mid, middot, minus, minusb, mldr, mnplus, models,
Mu, mu, mumap, nabla, Nacute, nacute, nap, napos, natur, nbsp, Ncaron, ncaron, Ncedil,
ncedil, ncong, Ncy, ncy, ndash, ne, nearr, nequiv, nexist, nge, nges, Ngr, ngr, ngt, nharr,
nhArr, ni, NJcy, njcy, nlarr, nlArr, nldr, nle, nles, nlt, nltri, nltrie, nmid, not, notin,
npar, npr, npre, nrarr, nrArr, nrtri, nrtrie, nsc, nsce, nsim, nsime, nspar, nsub, nsubE,
nsube, nsup, nsupE, nsupe, Ntilde, ntilde, Nu, nu, num, numero, numsp, nvdash, nvDash,
nVdash, nVDash, nwarr, Oacgr, oacgr, Oacute, oacute, oast, ocir, Ocirc, ocirc, Ocy, ocy,
odash, Odblac, odblac, odot, OElig, oelig, ogon, Ogr, ogr, Ograve, ograve, OHacgr, ohacgr,
OHgr, ohgr, ohm, olarr, oline, Omacr, omacr, Omega, omega, Omicron, omicron, ominus, oplus,
or, orarr, order, ordf, ordm, oS, Oslash, oslash, osol, Otilde, otilde, otimes, Ouml, ouml,
par, para, part, Pcy, pcy, percnt, period, permil, perp, Pgr, pgr, PHgr, phgr, phi, Phi,
phis, phiv, phmmat, phone, Pi, pi, piv, planck, plus, plusb, plusdo, plusmn, pound, pr, pre,
prime, Prime, prnsim, prod, prop, prsim, PSgr, psgr, Psi, psi, puncsp, quest, quot, rAarr,
Racute, racute, radic, rang, raquo, Rarr, rarr, rArr, rarr2, rarrhk, rarrlp, rarrtl, rarrw,
Rcaron, rcaron, Rcedil, rcedil, rceil, rcub, Rcy, rcy, rdquo, rdquor, real, rect, reg,
rfloor, Rgr, rgr, rhard, rharu, Rho, rho, rhov, ring, rlarr2, rlhar2, rlm, rpar, rsaquo,
rsh, rsqb, rsquo, rsquor, rthree, rtimes, rtri, rtrie, rtrif, rx, Sacute, sacute, samalg,
sbquo, sbsol, sc, Scaron, scaron, sccue, sce, Scedil, scedil, Scirc, scirc, scnsim, scsim,
Scy, scy, sdot, sdotb, sect, semi, setmn, sext, sfgr, sfrown, Sgr, sgr, sharp, SHCHcy,
shchcy, SHcy, shcy, shy, Sigma, sigma, sigmaf, sigmav, sim, sime, smile, SOFTcy, softcy,
sol, spades, spar, sqcap, sqcup, sqsub, sqsube, sqsup, sqsupe, squ, square, squf, ssetmn,
ssmile, sstarf, star, starf, Sub, sub, subE, sube, subnE, subne, sum, sung, Sup, sup, sup1,
sup2, sup3, supE, supe, supnE, supne, szlig, target, Tau, tau, Tcaron, tcaron, Tcedil,
tcedil, Tcy, tcy, tdot, telrec, Tgr, tgr, there4, theta, Theta, thetas, thetasym, thetav,
THgr, thgr, thinsp, thkap, thksim, THORN, thorn, tilde, times, timesb, top, tprime, trade,
trie, TScy, tscy, TSHcy, tshcy, Tstrok, tstrok, twixt, Uacgr, uacgr, Uacute, uacute, uArr,
uarr, uarr2, Ubrcy, ubrcy, Ubreve, ubreve, Ucirc, ucirc, Ucy, ucy, Udblac, udblac, udiagr,
Udigr, udigr, Ugr, ugr, Ugrave, ugrave, uharl, uharr, uhblk, ulcorn, ulcrop, Umacr, umacr,
uml, Uogon, uogon, uplus, Upsi, upsi, upsih, Upsilon, upsilon, urcorn, urcrop, Uring, uring,
Utilde, utilde, utri, utrif, Uuml, uuml, varr, vArr, Vcy, vcy, vdash, vDash, Vdash, veebar,
vellip, verbar, Verbar, vltri, vprime, vprop, vrtri, vsubnE, vsubne, vsupne, vsupnE, Vvdash,
Wcirc, wcirc, wedgeq, weierp, wreath, xcirc, xdtri, Xgr, xgr, xhArr, xharr, Xi, xi, xlArr,
xrArr, xutri, Yacute, yacute, YAcy, yacy, Ycirc, ycirc, Ycy, ycy, yen, YIcy, yicy, YUcy,
yucy, yuml, Yuml, Zacute, zacute, Zcaron, zcaron, Zcy, zcy, Zdot, zdot, Zeta, zeta, Zgr,
zgr, ZHcy, zhcy, zwj, zwnj
"""

# (name, occurrence counted from 1) -> code point, for rows that the sets do
# not give as the table needs them.
FIXED_ROWS = {
    ('apos', 1): 0x02BC,    # MODIFIER LETTER APOSTROPHE; the ISO set says U+0027
    ('loz', 2): 0x2727,     # WHITE FOUR POINTED STAR; unreachable, the first "loz" wins
    ('gcedil', 1): 0x0123,  # LATIN SMALL LETTER G WITH CEDILLA; only Gcedil is in ISOlat2
    ('sbsol', 1): 0x005C,   # the set's U+FE68 SMALL REVERSE SOLIDUS is out of range;
                            # U+005C is its compatibility decomposition
}

# Rows that must come out as given whatever the sets say (name, occurrence).
EXPECTED = {
    ('amp', 1): 38, ('lt', 1): 60, ('gt', 1): 62, ('quot', 1): 34, ('nbsp', 1): 160,
    ('copy', 1): 169, ('apos', 1): 700, ('half', 1): 189, ('frac12', 1): 189,
    ('inodot', 1): 305, ('inodot', 2): 305, ('loz', 1): 9674, ('loz', 2): 10023,
    ('b.alpha', 1): 945, ('b.Gamma', 1): 915,
}

ENTITY = re.compile(r'<!ENTITY\s+([^\s%"]+)\s+(?:CDATA\s+)?"([^"]*)"')
CHARREF = re.compile(r'&#(?:[xX]([0-9A-Fa-f]+)|([0-9]+));')


class GenError(Exception):
    pass


def expand(value):
    """The replacement text of a declared value: character references are
    resolved in the literal, and once more when the literal escaped its "&"
    (ISOnum declares lt as "&#38;#60;")."""
    def resolve(text):
        return CHARREF.sub(lambda m: chr(int(m.group(1), 16) if m.group(1) else int(m.group(2))), text)
    once = resolve(value)
    return resolve(once) if '&#' in once else once


def read_sets(paths):
    """name -> code point over the files, each as {name: [(file, value), ...]}."""
    found = {}
    for path in paths:
        with open(path, encoding='latin-1') as f:
            text = f.read()
        for m in ENTITY.finditer(text):
            found.setdefault(m.group(1), []).append((os.path.basename(path), expand(m.group(2))))
    return found


def single_code_point(name, candidates):
    values = {v for _, v in candidates}
    if len(values) != 1:
        raise GenError('%s: the sets disagree: %r' % (name, candidates))
    value = values.pop()
    if len(value) != 1:
        raise GenError('%s: %r is not one character' % (name, value))
    return ord(value)


def names():
    result = [n.strip() for n in NAMES.split(',')]
    if len(result) != 993 or any(not n for n in result):
        raise GenError('the name list must hold 993 names, not %d' % len(result))
    return result


def resolve_rows(table_names, iso, html4):
    rows, seen, notes = [], {}, []
    for name in table_names:
        seen[name] = seen.get(name, 0) + 1
        key = (name, seen[name])
        iso_cp = single_code_point(name, iso[name]) if name in iso else None
        html_cp = single_code_point(name, html4[name]) if name in html4 else None
        if key in FIXED_ROWS:
            cp = FIXED_ROWS[key]
        elif html_cp is not None:
            cp = html_cp
        elif iso_cp is not None:
            cp = iso_cp
        else:
            raise GenError('%s: no entity set maps this name' % name)
        if iso_cp is not None and html_cp is not None and iso_cp != html_cp:
            notes.append('%s: ISO U+%04X, HTML 4 U+%04X, kept U+%04X' % (name, iso_cp, html_cp, cp))
        if not LOWEST <= cp <= HIGHEST:
            raise GenError('%s: U+%04X lies outside U+%04X..U+%04X' % (name, cp, LOWEST, HIGHEST))
        rows.append((name, cp))
    return rows, notes


def check_rows(rows):
    seen = {}
    for name, cp in rows:
        seen[name] = seen.get(name, 0) + 1
        want = EXPECTED.get((name, seen[name]))
        if want is not None and want != cp:
            raise GenError('%s: U+%04X, expected U+%04X' % (name, cp, want))
        if name.startswith('b.') and not GREEK[0] <= cp <= GREEK[1]:
            raise GenError('%s: U+%04X is not a plain Greek character' % (name, cp))


def package_version(package):
    try:
        with open('/var/lib/dpkg/status', encoding='utf-8') as f:
            for para in f.read().split('\n\n'):
                if ('Package: %s\n' % package) in para:
                    return re.search(r'^Version: (.*)$', para, re.M).group(1)
    except (OSError, AttributeError):
        pass
    return 'unknown'


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'filestreams', 'sgml_tables.cpp')
    iso_files = sorted(glob.glob(os.path.join(ISO_DIR, 'ISO*.ent')))
    if not iso_files:
        raise GenError('no ISO 8879 entity sets under %s (apt-get install sgml-data)' % ISO_DIR)
    html4_files = [os.path.join(HTML4_DIR, n) for n in HTML4_SETS]
    missing = [p for p in html4_files if not os.path.isfile(p)]
    if missing:
        raise GenError('missing %s (apt-get install w3c-sgml-lib)' % ', '.join(missing))

    rows, notes = resolve_rows(names(), read_sets(iso_files), read_sets(html4_files))
    check_rows(rows)

    lines = [
        '// Generated by tools/gen_sgmlentities.py from Debian sgml-data %s and w3c-sgml-lib %s. Do not edit.'
        % (package_version('sgml-data'), package_version('w3c-sgml-lib')),
        '#include "filestreams/sgml.h"',
        '',
        'namespace qiv {',
        '',
        'static_assert(MAX_SGML_MAPPINGS == %d, "the generated table has %d rows");' % (len(rows), len(rows)),
        '',
        'const std::array<TSGMLInfo, MAX_SGML_MAPPINGS> SGMLMappings = {{',
    ]
    lines += ['    {"%s", 0x%04X},' % row for row in rows]
    lines += ['}};', '', '}  // namespace qiv', '']
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))
    for note in notes:
        print(note)
    print('%s: %d rows' % (output, len(rows)))


if __name__ == '__main__':
    try:
        main()
    except GenError as e:
        sys.exit('gen_sgmlentities.py: %s' % e)
