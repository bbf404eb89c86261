// The market's exchange rates for Syria: one card per currency for the
// chosen city, a gold and currency converter, and the official energy
// prices. The figures are read from the platform's market table through the
// core; nothing here changes the shop's own rate table.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { LoadingPlaceholder } from '../host/lazy_page';
import type { ModulePageProps } from '../host/module_page_props';
import { useLanguage } from '../i18n/language';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { Field, Select } from '../ui/Field';
import { NumberInput } from '../ui/NumberField';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { formatAmount } from './currency_state';
import { CITIES, DEFAULT_CITY, DEFAULT_KARAT, isolate, marketNumber, marketTime, signedChange, twoDecimals } from './exchange_rates_math';
import './exchange_rates.css';

export const MARKET_COMMAND = 'currency.market';

type MarketPart<D> = { data: D | null; fetchedAt: string | null; stale: boolean };
type Fuel = { slug?: string; name?: string; unit?: string; price_usd?: unknown; price_syp?: unknown };
type ElectricityTier = { slug?: string; name?: string; unit?: string; price_syp?: unknown };
type EnergyData = { updated_at?: string; fuel_types?: Fuel[]; electricity_tiers?: ElectricityTier[] };
// The core works out every figure of the cards and the converters from the
// market tables; the page shows them.
type Quote = { buy: number; sell: number; change: number; low: number; high: number; position: number };
type Card = { code: string; name: string; flag: string; cities: Record<string, Quote> };
type Screen = { cards: Card[]; karats: string[] };
type Market = { currencies: MarketPart<unknown>; gold: MarketPart<unknown>; energy: MarketPart<EnergyData>; screen?: Screen };
type MarketValue = { pounds: number; dollars?: number };

const POUNDS = 'ل.س';

export default function ExchangeRatesPage(_: ModulePageProps) {
  const { language } = useLanguage();
  const [market, setMarket] = useState<Market | null>(null);
  const [loading, setLoading] = useState(true);
  const [city, setCity] = useState(DEFAULT_CITY);
  // Only the newest request may fill the screen.
  const request = useRef(0);

  const load = useCallback(async () => {
    const mine = ++request.current;
    setLoading(true);
    let answer: Market | null = null;
    try {
      answer = await invoke<Market>(MARKET_COMMAND, { language });
    } catch (error) {
      if (mine === request.current) showToast('error', errorText(error, 'البيانات غير متاحة حالياً'));
    }
    if (mine !== request.current) return;
    setMarket(answer);
    setLoading(false);
  }, [language]);

  useEffect(() => {
    void load();
  }, [load]);

  const cards = market?.screen?.cards ?? [];
  const updated = marketTime(market?.currencies?.fetchedAt);
  const stale = market === null || market.currencies?.stale !== false;

  return (
    <div class="page exchange-rates">
      <PageHeader
        title={t('أسعار الصرف')}
        subtitle={updated ? fill('آخر تحديث: {time}', { time: isolate(updated) }) : t('تحديث يومي تلقائي')}
        icon="swap"
        actions={
          <Button variant="secondary" icon="swap" disabled={loading} onClick={() => void load()}>
            {t('تحديث')}
          </Button>
        }
      />
      <div class="fx-toolbar">
        {stale && !loading && (
          <span class="fx-badge fx-badge-stale" data-testid="fx-stale">
            {t('⚠ البيانات قديمة')}
          </span>
        )}
        <span class="fx-badge">{t('سوريا')}</span>
        <span class="fx-badge">{t('الليرة الجديدة')}</span>
        <Select class="fx-city" aria-label={t('المدينة')} data-testid="fx-city" value={city} onChange={(event) => setCity(event.currentTarget.value)}>
          {CITIES.map(({ slug, name }) => (
            <option key={slug} value={slug}>
              {t(name)}
            </option>
          ))}
        </Select>
      </div>

      {loading && market === null ? (
        <LoadingPlaceholder />
      ) : cards.length === 0 ? (
        <EmptyState icon="swap" title={t('البيانات غير متاحة حالياً')}>
          <p>{t('يتم تحديث أسعار الصرف من لوحة التحكم. حاول مجدداً بعد قليل.')}</p>
          <Button variant="primary" disabled={loading} onClick={() => void load()}>
            {t('إعادة المحاولة')}
          </Button>
        </EmptyState>
      ) : (
        <>
          <div class="fx-cards">
            {cards.map((card) => (
              <CurrencyCard key={card.code} card={card} city={city} />
            ))}
          </div>
          <Converter codes={cards.map((card) => card.code)} karats={market?.screen?.karats ?? []} city={city} />
        </>
      )}
      {market?.energy?.data && <EnergySection energy={market.energy.data} fetchedAt={market.energy.fetchedAt} />}
    </div>
  );
}

function CurrencyCard({ card, city }: { card: Card; city: string }) {
  const figures = card.cities[city];
  if (!figures) return null;
  return (
    <article class="card fx-card" data-currency={card.code}>
      <header class="fx-card-header">
        {card.flag && (
          <span class="fx-flag" aria-hidden="true">
            {card.flag}
          </span>
        )}
        <div class="fx-card-title">
          <h2>{card.name}</h2>
          <span class="muted small" dir="ltr">{`${card.code} / SYP`}</span>
        </div>
        <span
          class={`fx-change ${figures.change > 0 ? 'fx-up' : figures.change < 0 ? 'fx-down' : ''}`}
          dir="ltr"
          data-testid="fx-change"
        >
          {signedChange(figures.change)}
        </span>
      </header>
      <dl class="fx-prices">
        <div>
          <dt>{t('مبيع (Sell)')}</dt>
          <dd data-testid="fx-sell">{twoDecimals(figures.sell)}</dd>
        </div>
        <div>
          <dt>{t('شراء (Buy)')}</dt>
          <dd data-testid="fx-buy">{twoDecimals(figures.buy)}</dd>
        </div>
      </dl>
      <div class="fx-range">
        <span class="small">
          {t('أدنى')} <bdi>{twoDecimals(figures.low)}</bdi>
        </span>
        <span class="fx-bar" aria-hidden="true">
          <span class="fx-bar-mark" style={{ insetInlineStart: `${figures.position}%` }} data-position={figures.position} />
        </span>
        <span class="small">
          {t('أعلى')} <bdi>{twoDecimals(figures.high)}</bdi>
        </span>
      </div>
    </article>
  );
}

type ConverterProps = { codes: string[]; karats: string[]; city: string };

// The core's value of what was typed, asked again whenever the question
// changes; only the latest answer is shown, and a refusal in its place.
function useMarketValue(question: Record<string, unknown> | null): { value: MarketValue | null; refusal: string | null } {
  const [answer, setAnswer] = useState<{ value: MarketValue | null; refusal: string | null }>({ value: null, refusal: null });
  const key = JSON.stringify(question);
  useEffect(() => {
    if (question === null) return;
    let live = true;
    invoke<MarketValue>('currency.marketValue', question).then(
      (value) => live && setAnswer({ value, refusal: null }),
      (error: unknown) => live && setAnswer({ value: null, refusal: errorText(error, 'البيانات غير متاحة حالياً') }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return answer;
}

function Converter({ codes, karats, city }: ConverterProps) {
  const [tab, setTab] = useState<'gold' | 'currencies'>('gold');
  return (
    <section class="card fx-converter" aria-labelledby="fx-converter-tabs">
      <div class="fx-tabs" role="tablist" id="fx-converter-tabs">
        {(
          [
            ['gold', 'الذهب'],
            ['currencies', 'العملات'],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      {tab === 'gold' ? <GoldConverter karats={karats} city={city} /> : <CurrencyConverter codes={codes} city={city} />}
    </section>
  );
}

function GoldConverter({ karats, city }: { karats: string[]; city: string }) {
  const [chosen, setChosen] = useState(DEFAULT_KARAT);
  const [grams, setGrams] = useState('1');
  const karat = karats.includes(chosen) ? chosen : karats[0];
  const { value, refusal } = useMarketValue(karat === undefined ? null : { kind: 'gold', karat, city, amount: grams });
  if (karat === undefined) return <p class="muted">{t('البيانات غير متاحة حالياً')}</p>;
  return (
    <div class="fx-convert" role="tabpanel">
      <div class="fx-karats" role="group">
        {karats.map((k) => (
          <button key={k} type="button" aria-pressed={k === karat} onClick={() => setChosen(k)}>
            {k}
          </button>
        ))}
      </div>
      <Field label={t('غرام ذهب')} class="fx-field">
        <NumberInput data-testid="fx-grams" value={grams} onText={setGrams} />
      </Field>
      <div class="fx-results">
        {refusal !== null ? (
          <p class="field-error" role="alert" data-testid="fx-gold-refusal">
            {refusal}
          </p>
        ) : (
          value && (
            <>
              <strong data-testid="fx-gold-syp">{`${twoDecimals(value.pounds)} ${t(POUNDS)}`}</strong>
              <strong data-testid="fx-gold-usd" dir="ltr">{`$ ${twoDecimals(value.dollars ?? 0)}`}</strong>
            </>
          )
        )}
      </div>
    </div>
  );
}

function CurrencyConverter({ codes, city }: { codes: string[]; city: string }) {
  const [side, setSide] = useState<'buy' | 'sell'>('buy');
  const [chosen, setChosen] = useState('USD');
  const [amount, setAmount] = useState('100');
  const code = codes.includes(chosen) ? chosen : codes[0];
  const { value, refusal } = useMarketValue({ kind: 'currency', code, side, city, amount });
  return (
    <div class="fx-convert" role="tabpanel">
      <div class="fx-karats" role="group">
        {(
          [
            ['buy', 'شراء مني (Buy)'],
            ['sell', 'بيع لي (Sell)'],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" aria-pressed={side === key} onClick={() => setSide(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      <div class="fx-row">
        <Select aria-label={t('العملة')} data-testid="fx-currency" value={code} onChange={(event) => setChosen(event.currentTarget.value)}>
          {codes.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </Select>
        <NumberInput aria-label={t('المبلغ')} data-testid="fx-amount" value={amount} onText={setAmount} />
      </div>
      <div class="fx-results">
        {refusal !== null ? (
          <p class="field-error" role="alert" data-testid="fx-currency-refusal">
            {refusal}
          </p>
        ) : (
          value && <strong data-testid="fx-currency-syp">{`${twoDecimals(value.pounds)} ${t(POUNDS)}`}</strong>
        )}
      </div>
    </div>
  );
}

function EnergySection({ energy, fetchedAt }: { energy: EnergyData; fetchedAt: string | null }) {
  const fuels = Array.isArray(energy.fuel_types) ? energy.fuel_types.filter(Boolean) : [];
  const tiers = Array.isArray(energy.electricity_tiers) ? energy.electricity_tiers.filter(Boolean) : [];
  if (fuels.length === 0 && tiers.length === 0) return null;
  const updated = marketTime(energy.updated_at) ?? marketTime(fetchedAt);
  const pounds = (value: unknown) => formatAmount(marketNumber(value), t(POUNDS));
  return (
    <section class="card fx-energy" aria-labelledby="fx-energy-title" data-testid="fx-energy">
      <header>
        <h2 id="fx-energy-title">{t('أسعار الطاقة')}</h2>
        <p class="muted small">{t('الأسعار الرسمية في سوريا')}</p>
        {updated && <p class="muted small">{fill('آخر تحديث: {time}', { time: isolate(updated) })}</p>}
      </header>
      {fuels.length > 0 && (
        <div class="fx-energy-group">
          <h3>{t('أسعار الوقود ⛽')}</h3>
          <div class="fx-energy-cards">
            {fuels.map((fuel, index) => (
              <article key={fuel.slug ?? index} class="fx-energy-card">
                <strong>{fuel.name}</strong>
                {fuel.unit && <span class="muted small">{fill('لكل {unit}', { unit: fuel.unit })}</span>}
                <span class="fx-energy-price" dir="ltr">{`$ ${twoDecimals(marketNumber(fuel.price_usd))}`}</span>
                <span class="muted small">{`≈ ${pounds(fuel.price_syp)}`}</span>
              </article>
            ))}
          </div>
          <p class="muted small">{t('* أسعار الوقود المعروضة هي الأسعار الحكومية الرسمية.')}</p>
        </div>
      )}
      {tiers.length > 0 && (
        <div class="fx-energy-group">
          <h3>{t('أسعار الكهرباء ⚡')}</h3>
          <div class="fx-energy-cards">
            {tiers.map((tier, index) => (
              <article key={tier.slug ?? index} class="fx-energy-card">
                <strong>{tier.name}</strong>
                {tier.unit && <span class="muted small">{fill('لكل {unit}', { unit: tier.unit })}</span>}
                <span class="fx-energy-price">{pounds(tier.price_syp)}</span>
              </article>
            ))}
          </div>
          <p class="muted small">{t('* أسعار الكهرباء لكل كيلواط ساعة كما حددتها وزارة الكهرباء.')}</p>
        </div>
      )}
    </section>
  );
}
