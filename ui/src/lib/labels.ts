// What a person reads for a stored code: "checked_out" is stored, "Checked out" is shown. One table
// per vocabulary, each value with its words in every offered language; the codes themselves stay
// what the backend stores and what every payload sends.

import { formatMoney } from './amount';
import { currentLanguage, normalizeLanguage, translate, type LanguageCode } from './i18n';

/** A value's words in en, si, ta, es, fr, de, ar, zh, hi, ja; English (UK) reads as English (US). */
type Words = readonly [
  string,
  string,
  string,
  string,
  string,
  string,
  string,
  string,
  string,
  string,
];

const COLUMN: Record<Exclude<LanguageCode, 'en-GB'>, number> = {
  en: 0,
  si: 1,
  ta: 2,
  es: 3,
  fr: 4,
  de: 5,
  ar: 6,
  zh: 7,
  hi: 8,
  ja: 9,
};

export const VOCABULARIES = {
  booking_status: {
    draft: [
      'Draft',
      'කෙටුම්පත',
      'வரைவு',
      'Borrador',
      'Brouillon',
      'Entwurf',
      'مسودة',
      '草稿',
      'मसौदा',
      '下書き',
    ],
    quotation: [
      'Quotation',
      'මිල ගණන්',
      'விலைப்புள்ளி',
      'Presupuesto',
      'Devis',
      'Angebot',
      'عرض سعر',
      '报价',
      'कोटेशन',
      '見積もり',
    ],
    pending: [
      'Pending',
      'අපේක්ෂිත',
      'நிலுவையில்',
      'Pendiente',
      'En attente',
      'Ausstehend',
      'قيد الانتظار',
      '待确认',
      'लंबित',
      '保留中',
    ],
    confirmed: [
      'Confirmed',
      'තහවුරු කළ',
      'உறுதிசெய்யப்பட்டது',
      'Confirmada',
      'Confirmée',
      'Bestätigt',
      'مؤكد',
      '已确认',
      'पुष्ट',
      '確定',
    ],
    ready: [
      'Ready for collection',
      'රැගෙන යාමට සූදානම්',
      'சேகரிப்புக்குத் தயார்',
      'Lista para recoger',
      'Prête à retirer',
      'Abholbereit',
      'جاهز للاستلام',
      '待取货',
      'ले जाने के लिए तैयार',
      '受け取り準備完了',
    ],
    checked_out: [
      'Checked out',
      'පිටතට දී ඇත',
      'வெளியே கொடுக்கப்பட்டது',
      'Entregada',
      'Sortie',
      'Ausgegeben',
      'تم التسليم',
      '已出租',
      'किराये पर दिया गया',
      '貸出中',
    ],
    partial: [
      'Partly returned',
      'අර්ධව ආපසු ලැබුණි',
      'பகுதி திருப்பப்பட்டது',
      'Devuelta en parte',
      'Retour partiel',
      'Teilweise zurück',
      'مُعاد جزئيًا',
      '部分归还',
      'आंशिक वापसी',
      '一部返却',
    ],
    completed: [
      'Completed',
      'සම්පූර්ණයි',
      'முடிந்தது',
      'Completada',
      'Terminée',
      'Abgeschlossen',
      'مكتمل',
      '已完成',
      'पूर्ण',
      '完了',
    ],
    cancelled: [
      'Cancelled',
      'අවලංගු කළ',
      'ரத்து செய்யப்பட்டது',
      'Cancelada',
      'Annulée',
      'Storniert',
      'ملغى',
      '已取消',
      'रद्द',
      'キャンセル済み',
    ],
    no_show: [
      'No-show',
      'නොපැමිණි',
      'வரவில்லை',
      'No presentado',
      'Non présenté',
      'Nicht erschienen',
      'لم يحضر',
      '未到场',
      'नहीं आए',
      '来店なし',
    ],
  },
  ledger_kind: {
    payment: [
      'Payment',
      'ගෙවීම',
      'கட்டணம்',
      'Pago',
      'Paiement',
      'Zahlung',
      'دفعة',
      '付款',
      'भुगतान',
      '支払い',
    ],
    deposit: [
      'Deposit',
      'තැන්පතුව',
      'வைப்புத்தொகை',
      'Fianza',
      'Caution',
      'Kaution',
      'تأمين',
      '押金',
      'जमा राशि',
      '保証金',
    ],
    refund: [
      'Refund',
      'මුදල් ආපසු දීම',
      'பணத்திருப்பம்',
      'Reembolso',
      'Remboursement',
      'Erstattung',
      'استرداد',
      '退款',
      'धनवापसी',
      '返金',
    ],
    deposit_refund: [
      'Deposit refund',
      'තැන්පතුව ආපසු දීම',
      'வைப்புத்தொகை திருப்பம்',
      'Devolución de fianza',
      'Restitution de caution',
      'Kautionsrückzahlung',
      'استرداد التأمين',
      '退还押金',
      'जमा राशि वापसी',
      '保証金返還',
    ],
    deposit_deduction: [
      'Deposit deduction',
      'තැන්පතුවෙන් අඩු කිරීම',
      'வைப்புத்தொகைக் கழிவு',
      'Deducción de fianza',
      'Retenue sur caution',
      'Kautionseinbehalt',
      'خصم من التأمين',
      '押金扣除',
      'जमा राशि से कटौती',
      '保証金からの差引',
    ],
    reversal: [
      'Reversal',
      'ප්‍රතිවර්තනය',
      'திருப்புப் பதிவு',
      'Anulación',
      'Contre-passation',
      'Storno',
      'قيد عكسي',
      '冲销',
      'उलट प्रविष्टि',
      '取消',
    ],
  },
  payment_method: {
    cash: ['Cash', 'මුදල්', 'ரொக்கம்', 'Efectivo', 'Espèces', 'Bar', 'نقدًا', '现金', 'नकद', '現金'],
    bank: [
      'Bank transfer',
      'බැංකු හුවමාරුව',
      'வங்கிப் பரிமாற்றம்',
      'Transferencia bancaria',
      'Virement bancaire',
      'Banküberweisung',
      'تحويل بنكي',
      '银行转账',
      'बैंक ट्रांसफ़र',
      '銀行振込',
    ],
    card: [
      'Card',
      'කාඩ්පත',
      'அட்டை',
      'Tarjeta',
      'Carte',
      'Karte',
      'بطاقة',
      '银行卡',
      'कार्ड',
      'カード',
    ],
    adjustment: [
      'Adjustment',
      'ගැලපීම',
      'சரிசெய்தல்',
      'Ajuste',
      'Ajustement',
      'Korrektur',
      'تسوية',
      '调整',
      'समायोजन',
      '調整',
    ],
  },
  tracking: {
    quantity: [
      'By quantity',
      'ප්‍රමාණය අනුව',
      'அளவின்படி',
      'Por cantidad',
      'Par quantité',
      'Nach Menge',
      'حسب الكمية',
      '按数量',
      'मात्रा के अनुसार',
      '数量管理',
    ],
    serialized: [
      'Serialized',
      'අනුක්‍රමික අංක සහිත',
      'வரிசை எண்ணுடன்',
      'Con número de serie',
      'Numéroté',
      'Mit Seriennummer',
      'بأرقام تسلسلية',
      '序列号管理',
      'क्रमांकित',
      'シリアル管理',
    ],
  },
  asset_status: {
    available: [
      'Available',
      'ලබා ගත හැකි',
      'கிடைக்கிறது',
      'Disponible',
      'Disponible',
      'Verfügbar',
      'متاح',
      '可用',
      'उपलब्ध',
      '利用可能',
    ],
    maintenance: [
      'In maintenance',
      'නඩත්තුවේ',
      'பராமரிப்பில்',
      'En mantenimiento',
      'En maintenance',
      'In Wartung',
      'قيد الصيانة',
      '维修中',
      'रखरखाव में',
      'メンテナンス中',
    ],
    lost: [
      'Lost',
      'නැති වූ',
      'தொலைந்தது',
      'Perdido',
      'Perdu',
      'Verloren',
      'مفقود',
      '丢失',
      'खोया हुआ',
      '紛失',
    ],
    retired: [
      'Retired',
      'සේවයෙන් ඉවත් කළ',
      'பயன்பாட்டிலிருந்து நீக்கப்பட்டது',
      'Dado de baja',
      'Réformé',
      'Ausgemustert',
      'خارج الخدمة',
      '已停用',
      'सेवा से हटाया गया',
      '廃棄済み',
    ],
  },
  maintenance_status: {
    open: [
      'Open',
      'විවෘත',
      'திறந்துள்ளது',
      'Abierto',
      'Ouvert',
      'Offen',
      'مفتوح',
      '进行中',
      'खुला',
      '対応中',
    ],
    completed: [
      'Completed',
      'සම්පූර්ණයි',
      'முடிந்தது',
      'Completado',
      'Terminé',
      'Abgeschlossen',
      'مكتمل',
      '已完成',
      'पूर्ण',
      '完了',
    ],
  },
  contact_type: {
    individual: [
      'Individual',
      'පුද්ගලයා',
      'தனிநபர்',
      'Particular',
      'Particulier',
      'Privatperson',
      'فرد',
      '个人',
      'व्यक्ति',
      '個人',
    ],
    business: [
      'Business',
      'ව්‍යාපාරය',
      'வணிகம்',
      'Empresa',
      'Entreprise',
      'Unternehmen',
      'شركة',
      '企业',
      'व्यवसाय',
      '法人',
    ],
  },
  contact_status: {
    active: [
      'Active',
      'සක්‍රීය',
      'செயலில்',
      'Activo',
      'Actif',
      'Aktiv',
      'نشط',
      '活跃',
      'सक्रिय',
      '有効',
    ],
  },
  role: {
    administrator: [
      'Administrator',
      'පරිපාලක',
      'நிர்வாகி',
      'Administrador',
      'Administrateur',
      'Administrator',
      'مسؤول النظام',
      '管理员',
      'प्रशासक',
      '管理者',
    ],
    owner: [
      'Owner',
      'හිමිකරු',
      'உரிமையாளர்',
      'Propietario',
      'Propriétaire',
      'Inhaber',
      'المالك',
      '所有者',
      'मालिक',
      'オーナー',
    ],
    manager: [
      'Manager',
      'කළමනාකරු',
      'மேலாளர்',
      'Gerente',
      'Responsable',
      'Leitung',
      'مدير',
      '经理',
      'प्रबंधक',
      'マネージャー',
    ],
    staff: [
      'Staff',
      'කාර්ය මණ්ඩලය',
      'ஊழியர்',
      'Personal',
      'Personnel',
      'Mitarbeiter',
      'موظف',
      '员工',
      'कर्मचारी',
      'スタッフ',
    ],
    inventory: [
      'Inventory',
      'තොග',
      'சரக்கு',
      'Inventario',
      'Inventaire',
      'Lager',
      'المخزون',
      '库存',
      'इन्वेंटरी',
      '在庫担当',
    ],
    accountant: [
      'Accountant',
      'ගණකාධිකාරී',
      'கணக்காளர்',
      'Contable',
      'Comptable',
      'Buchhaltung',
      'محاسب',
      '会计',
      'लेखाकार',
      '経理',
    ],
    auditor: [
      'Auditor',
      'විගණක',
      'தணிக்கையாளர்',
      'Auditor',
      'Auditeur',
      'Prüfer',
      'مدقق',
      '审计员',
      'लेखा परीक्षक',
      '監査担当',
    ],
  },
} as const satisfies Record<string, Record<string, Words>>;

export type Vocabulary = keyof typeof VOCABULARIES;

/** Where a value seen without its vocabulary is looked up first; booking words win ties. */
const LOOKUP_ORDER: readonly Vocabulary[] = [
  'booking_status',
  'ledger_kind',
  'asset_status',
  'maintenance_status',
  'tracking',
  'payment_method',
  'contact_type',
  'contact_status',
  'role',
];

function wordsIn(words: Words, language: string): string {
  const code = normalizeLanguage(language);
  return words[code === 'en-GB' ? COLUMN.en : COLUMN[code]];
}

/** A code seen in no vocabulary still reads as words: underscores become spaces. */
const plainWords = (code: string) => code.replaceAll('_', ' ');

/** The label of `code` in `vocabulary`, in `language` (the current one by default). */
export function label(
  vocabulary: Vocabulary,
  code: string,
  language: string = currentLanguage(),
): string {
  const words = (VOCABULARIES[vocabulary] as Record<string, Words>)[code];
  return words ? wordsIn(words, language) : plainWords(code);
}

/** The label of a code whose vocabulary the caller does not know, such as a badge's status. */
export function anyLabel(code: string, language: string = currentLanguage()): string {
  for (const vocabulary of LOOKUP_ORDER) {
    const words = (VOCABULARIES[vocabulary] as Record<string, Words>)[code];
    if (words) return wordsIn(words, language);
  }
  return plainWords(code);
}

/** The vocabulary's codes as select options, in the table's order. */
export function labelOptions(
  vocabulary: Vocabulary,
  codes: readonly string[] = Object.keys(VOCABULARIES[vocabulary]),
  language: string = currentLanguage(),
): { value: string; label: string }[] {
  return codes.map((code) => ({ value: code, label: label(vocabulary, code, language) }));
}

// The singular of the counted nouns; the plural is the frame's own translated word.
const SINGULAR: Record<'records' | 'products', Words> = {
  records: [
    'record',
    'වාර්තාව',
    'பதிவு',
    'registro',
    'enregistrement',
    'Datensatz',
    'سجل',
    '条记录',
    'रिकॉर्ड',
    '件',
  ],
  products: [
    'product',
    'නිෂ්පාදනය',
    'பொருள்',
    'producto',
    'produit',
    'Produkt',
    'منتج',
    '个产品',
    'उत्पाद',
    '製品',
  ],
};

/** "1 record", "2 records": the singular only for exactly one. */
export function countText(
  count: number,
  noun: 'records' | 'products',
  language: string = currentLanguage(),
): string {
  const word = count === 1 ? wordsIn(SINGULAR[noun], language) : translate(noun, language);
  return `${count} ${word}`;
}

/**
 * What a number typed in basis points or minor units means, shown beside the entry: "800" basis
 * points is "= 8.00 %", "2500" minor units "= LKR 25.00". Text that is not a whole number means
 * nothing yet and shows nothing.
 */
export function valueMeaning(unit: 'bps' | 'minor', text: string, currency: string): string {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return '';
  const value = Number(trimmed);
  if (unit === 'minor') return `= ${formatMoney(value, currency)}`;
  return `= ${Math.floor(value / 100)}.${String(value % 100).padStart(2, '0')} %`;
}
